// Command overhead: each command through SIDE_entry against the same
// register calls made directly under one uncontended process-shared mutex,
// plain and robust (command_setup.h).
//
// Driver and baselines run in alternating batches inside one benchmark, the
// order of the three turning from one round to the next, so that a noisy
// machine slows all three alike and none always runs first. Every round
// gives each side's time per command and the two ratios of that round; the
// counters are medians over the rounds:
//   driver_ns, plain_ns, robust_ns   time per command
//   ratio_plain, ratio_robust        driver / baseline, round by round
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "command_setup.h"

namespace bench {
namespace {

constexpr int kBatch = 64;
constexpr int kRounds = 20000;

void SideBySide(benchmark::State& state, const CommandCase& command) {
  auto setup = std::make_unique<CommandSetup>();
  if (!setup->Ready()) {
    state.SkipWithError("the module did not find its blocks");
    return;
  }
  std::uint64_t requests = 0;
  if (!setup->SameCalls(command, &requests)) {
    state.SkipWithError("the command failed, or driver and baseline make different calls");
    return;
  }
  std::uint32_t args[2] = {command.word0, 0};
  constexpr Side kSides[3] = {Side::Driver, Side::Plain, Side::Robust};
  std::vector<double> times[3];
  std::vector<double> ratioPlain, ratioRobust;
  for (auto& samples : times) samples.reserve(kRounds);
  ratioPlain.reserve(kRounds);
  ratioRobust.reserve(kRounds);
  unsigned round = 0;
  for (auto _ : state) {
    double ns[3] = {0, 0, 0};
    for (int turn = 0; turn < 3; ++turn) {
      const int side = static_cast<int>((round + static_cast<unsigned>(turn)) % 3u);
      const std::int64_t start = NowNs();
      for (int i = 0; i < kBatch; ++i) {
        setup->Run(kSides[side], command, args);
        benchmark::ClobberMemory();
      }
      ns[side] = static_cast<double>(NowNs() - start) / kBatch;
    }
    ++round;
    for (int side = 0; side < 3; ++side) times[side].push_back(ns[side]);
    ratioPlain.push_back(ns[0] / ns[1]);
    ratioRobust.push_back(ns[0] / ns[2]);
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["driver_ns"] = Median(times[0]);
  state.counters["plain_ns"] = Median(times[1]);
  state.counters["robust_ns"] = Median(times[2]);
  state.counters["ratio_plain"] = Median(ratioPlain);
  state.counters["ratio_robust"] = Median(ratioRobust);
}

void BM_Command(benchmark::State& state, const CommandCase* command) { SideBySide(state, *command); }

BENCHMARK_CAPTURE(BM_Command, GetStatus, &kCommandCases[0])
    ->Iterations(kRounds)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Command, Start, &kCommandCases[1])
    ->Iterations(kRounds)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Command, SetLeadMain, &kCommandCases[2])
    ->Iterations(kRounds)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Command, CapsAfterFirstUse, &kCommandCases[3])
    ->Iterations(kRounds)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace bench
