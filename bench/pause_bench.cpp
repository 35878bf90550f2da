// Pauses: DACCMD_RESET makes two 1 ms pauses; the command should take no
// longer than the 2 ms it asks for. Measured beside two ways of sleeping
// 2 x 1 ms directly:
//   relative  two relative 1 ms sleeps with the thread's default timer
//             slack (what a plain sleep call does);
//   absolute  two sleeps to an absolute monotonic deadline, each 1 ms after
//             the sleep began, with the timer slack lowered to 1 ns for the
//             sleep and restored after it.
// The three run in turn, sample by sample; the counters are medians over
// the samples, as ratios to 2 ms.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "bench_support.h"
#include "register_file.h"

namespace bench {
namespace {

constexpr std::int64_t kPauseNs = 1000000;
constexpr double kAskedNs = 2.0 * kPauseNs;

void RelativeSleep() {
  timespec length{0, kPauseNs};
  while (nanosleep(&length, &length) != 0) {
  }
}

void AbsoluteSleep() {
  const int previousSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kPauseNs;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
  if (previousSlack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack), 0, 0, 0);
}

template <typename Work>
double TimeNs(Work work) {
  const std::int64_t start = NowNs();
  work();
  return static_cast<double>(NowNs() - start);
}

void BM_ResetPauses(benchmark::State& state) {
  RegisterFileState registers{};
  RegisterFile file(&registers, 0, 3, 5);
  host::ModuleHandle module(Driver());
  module.CreateData(nullptr, {});
  module.Attach(file.BaseObject(), &RegisterFile::BaseEntry, "DAC0");
  module.NameServices({{ServiceName("pau"), 1}});
  std::uint32_t caps[2] = {0, 0};
  module.Service(1, SVC_CMD_GETCAPS, caps);
  if (caps[0] != 1 || module.Service(1, DACCMD_RESET, nullptr) != SIDE_OK) {
    state.SkipWithError("the module is not ready");
    return;
  }
  std::vector<double> command, relative, absolute;
  for (auto _ : state) {
    command.push_back(TimeNs([&] { module.Service(1, DACCMD_RESET, nullptr); }));
    relative.push_back(TimeNs([] {
      RelativeSleep();
      RelativeSleep();
    }));
    absolute.push_back(TimeNs([] {
      AbsoluteSleep();
      AbsoluteSleep();
    }));
  }
  state.counters["reset_us"] = Median(command) / 1000.0;
  state.counters["ratio"] = Median(command) / kAskedNs;
  state.counters["relative_ratio"] = Median(relative) / kAskedNs;
  state.counters["absolute_ratio"] = Median(absolute) / kAskedNs;
}

BENCHMARK(BM_ResetPauses)->Iterations(400)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
