// Contention: 1, 2, 4 and 8 processes issue DACCMD_SET_WORD16 (a
// read-modify-write of one register) to one service of one shared emulated
// board for a fixed time. Each round runs one process alone and then the N
// processes, so that the ratio compares figures taken moments apart.
//   per_s        commands per second, all N processes together
//   single_per_s commands per second of one process alone
//   ratio        per_s / single_per_s
//   max_wait_us  the longest any single command took (waiting for the
//                service included), over every process and round
//   min_share    the fewest commands one process completed in a round,
//                as a share of the round's mean per process (1 = even)
//   starved      processes that completed no command in some round
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "process_phase.h"
#include "emu/shared_board.h"

namespace bench {
namespace {

constexpr int kRounds = 3;
constexpr auto kPhase = std::chrono::milliseconds(300);

// Worker: the body of one forked process; never returns.
[[noreturn]] void Worker(PhaseControl* control, int index, const std::string& boardName,
                         const std::string& serviceName) {
  ProcessSlot& slot = control->slots[index];
  std::string error;
  auto board = emu::SharedBoard::Open(boardName, emu::BoardConfig{}, &error);
  if (!board) {
    slot.failed.store(1);
    _exit(1);
  }
  {
    host::ModuleHandle module(Driver());
    module.CreateData(nullptr, {});
    module.Attach(board->BaseObject(), &emu::Board::BaseEntry, "DAC0");
    module.NameServices({{serviceName, 1}});
    std::uint32_t caps[2] = {0, 0};
    module.Service(1, SVC_CMD_GETCAPS, caps);
    if (caps[0] != 1) {
      slot.failed.store(1);
      _exit(1);
    }
    slot.ready.store(1);
    control->AwaitGo();
    std::uint64_t commands = 0;
    std::int64_t maxWait = 0;
    std::uint32_t word = static_cast<std::uint32_t>(index);
    while (!control->Stopped()) {
      const std::int64_t start = NowNs();
      module.Service(1, DACCMD_SET_WORD16, &word);
      maxWait = std::max(maxWait, NowNs() - start);
      // The board keeps a trace of this process's requests; keep it short.
      if ((++commands & 255u) == 0) board->ClearTrace();
    }
    slot.commands.store(commands);
    slot.maxWaitNs.store(maxWait);
  }
  _exit(0);
}

struct Phase {
  double perSecond = 0;
  std::int64_t maxWaitNs = 0;
  double minShare = 0;
  int starved = 0;
  bool ok = false;
};

Phase RunPhase(PhaseControl* control, int processes, const std::string& boardName,
               const std::string& serviceName) {
  const PhaseResult run = RunProcessPhase(control, processes, kPhase,
                                          [&](int index) { Worker(control, index, boardName, serviceName); });
  Phase phase;
  if (!run.ok) return phase;
  phase.starved = run.starved;
  phase.maxWaitNs = run.maxWaitNs;
  phase.perSecond = run.PerSecond();
  const double mean = static_cast<double>(run.commands) / processes;
  phase.minShare = mean > 0 ? static_cast<double>(run.fewest) / mean : 0.0;
  phase.ok = true;
  return phase;
}

void BM_Contention(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  PhaseControl* control = PhaseControl::Map();
  if (control == nullptr) {
    state.SkipWithError("no shared memory for the control block");
    return;
  }
  const std::string boardName = "bench_" + std::to_string(getpid());
  const std::string serviceName = ServiceName("con");
  std::string error;
  // This process holds the board for the whole run, so every worker of
  // every round drives the same registers.
  auto board = emu::SharedBoard::Open(boardName, emu::BoardConfig{}, &error);
  if (!board) {
    state.SkipWithError(error.c_str());
    PhaseControl::Unmap(control);
    return;
  }
  double many = 0;
  double single = 0;
  std::int64_t maxWait = 0;
  double minShare = 1.0;
  int starved = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds && ok; ++round) {
      const Phase alone = RunPhase(control, 1, boardName, serviceName);
      const Phase together = RunPhase(control, processes, boardName, serviceName);
      ok = alone.ok && together.ok;
      single += alone.perSecond;
      many += together.perSecond;
      maxWait = std::max({maxWait, alone.maxWaitNs, together.maxWaitNs});
      minShare = std::min(minShare, together.minShare);
      starved += together.starved;
    }
  }
  board.reset();
  emu::SharedBoard::Remove(boardName, &error);
  PhaseControl::Unmap(control);
  if (!ok) {
    state.SkipWithError("a worker process failed");
    return;
  }
  state.counters["per_s"] = many / kRounds;
  state.counters["single_per_s"] = single / kRounds;
  state.counters["ratio"] = many / single;
  state.counters["max_wait_us"] = static_cast<double>(maxWait) / 1000.0;
  state.counters["min_share"] = minShare;
  state.counters["starved"] = starved;
}

BENCHMARK(BM_Contention)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
