// The C++ side of bench/python_bench.py: the same work as the Python
// extension does, through the same host library, on a board set up the
// same way (a private board, its trace off, the module set up by
// dacout::Session), so that the two differ only by the binding.
//
//   mdacout_python_baseline command BATCHES CALLS   DACCMD_GET_STATUS through
//                                                   host::DacModule, CALLS per
//                                                   batch: one line of ns per
//                                                   call for each batch
//   mdacout_python_baseline play SAMPLES            SAMPLES int32 words through
//                                                   the player, twice: one line
//                                                   of samples per second of
//                                                   the second play
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "emu/board.h"
#include "tools/executable_path.h"
#include "tools/options.h"
#include "tools/player.h"
#include "tools/report.h"
#include "tools/session.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: mdacout_python_baseline command BATCHES CALLS | play SAMPLES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  std::ostringstream out;
  std::ostringstream err;
  dacout::Report report(false, false, out, err);
  dacout::GlobalOptions options;
  options.serviceName = bench::ServiceName("pybase");
  dacout::Session session(options, dacout::ExecutableDirectory(argv[0]), report);
  emu::Board board;
  board.KeepTrace(false);
  session.UseBoard(board, false, true);
  if (!session.Prepare() || !session.EnsureModule()) {
    std::cerr << err.str();
    return 1;
  }
  if (mode == "command" && argc == 4) {
    const long batches = std::atol(argv[2]);
    const long calls = std::atol(argv[3]);
    const host::DacModule& dac = session.Dac();
    std::uint32_t status = 0;
    for (long batch = 0; batch < batches; ++batch) {
      const std::int64_t start = bench::NowNs();
      for (long i = 0; i < calls; ++i) dac.GetStatus(&status);
      const std::int64_t end = bench::NowNs();
      std::printf("%.2f\n", static_cast<double>(end - start) / static_cast<double>(calls));
    }
    return 0;
  }
  if (mode == "play") {
    const auto samples = static_cast<std::size_t>(std::atoll(argv[2]));
    std::vector<std::uint8_t> bytes(samples * 4);
    for (std::size_t i = 0; i < samples; ++i) {
      const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(i % 2001) - 1000);
      for (int b = 0; b < 4; ++b)
        bytes[4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    // One play first, not timed, as the Python side plays once before its
    // rounds: each side's timed play then runs warm (its pages touched, its
    // sink's buffer grown), and this fresh process is not held against C++.
    std::int64_t elapsed = 0;
    for (int run = 0; run < 2; ++run) {
      board.ClearSamples();
      dacout::MemorySource source(bytes);
      dacout::Entry entry;
      const std::int64_t start = bench::NowNs();
      const dacout::PlayOutcome outcome = dacout::PlayChunks(
          session, source, dacout::ChunkStep(board.Config(), 0), dacout::PlayHooks{}, entry);
      elapsed = bench::NowNs() - start;
      if (!outcome.ended || outcome.writeFailed || outcome.sent != bytes.size()) {
        std::fprintf(stderr, "play failed: %s\n", outcome.ended.message.c_str());
        return 1;
      }
    }
    std::printf("%.0f\n", static_cast<double>(samples) * 1e9 / static_cast<double>(elapsed));
    return 0;
  }
  return Usage();
}
