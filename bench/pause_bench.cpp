// Pauses: DACCMD_RESET makes two 1 ms pauses; the command should take no
// longer than the 2 ms it asks for. Measured beside two ways of sleeping
// 2 x 1 ms directly:
//   relative  two relative 1 ms sleeps with the thread's default timer
//             slack (what a plain sleep call does);
//   absolute  two sleeps to an absolute monotonic deadline, each 1 ms after
//             the sleep began, with the timer slack lowered to 1 ns for the
//             sleep and restored after it.
// The three run in turn, sample by sample. Counters, as ratios to 2 ms:
//   ratio, ratio_p99            the command's median and 99th percentile
//   relative_ratio, absolute_ratio   medians of the two direct ways
// and reset_us (the command's median) and cpu_us_per_pause (the median CPU
// time the calling thread spends in one of the command's pauses, from the
// thread's CPU clock: what the pause costs the machine beside its length).
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <algorithm>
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
  while (nanosleep(&length, &length) != 0) {}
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
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {}
  if (previousSlack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack), 0, 0, 0);
}

template <typename Work>
double TimeNs(Work work) {
  const std::int64_t start = NowNs();
  work();
  return static_cast<double>(NowNs() - start);
}

std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Percentile: the sample below which `share` of the samples lie (nearest
// rank). Reorders `samples`.
double Percentile(std::vector<double>& samples, double share) {
  if (samples.empty()) return 0.0;
  auto rank = static_cast<std::size_t>(share * static_cast<double>(samples.size()));
  if (rank >= samples.size()) rank = samples.size() - 1;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
  return samples[rank];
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
  std::vector<double> command, cpu, relative, absolute;
  for (auto _ : state) {
    const std::int64_t cpuStart = ThreadCpuNs();
    command.push_back(TimeNs([&] { module.Service(1, DACCMD_RESET, nullptr); }));
    cpu.push_back(static_cast<double>(ThreadCpuNs() - cpuStart) / 2.0);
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
  state.counters["ratio_p99"] = Percentile(command, 0.99) / kAskedNs;
  state.counters["cpu_us_per_pause"] = Median(cpu) / 1000.0;
  state.counters["relative_ratio"] = Median(relative) / kAskedNs;
  state.counters["absolute_ratio"] = Median(absolute) / kAskedNs;
}

BENCHMARK(BM_ResetPauses)->Iterations(1000)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
