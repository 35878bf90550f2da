// The service mutex alone under contention: 1, 2, 4 and 8 processes run
// DACCMD_GET_STATUS on one service, each over its own private register file,
// so the service's mutex is the only thing they share. Beside them the same
// processes make the command's one base call under one robust, recursive,
// process-shared pthread mutex. Each round runs the driver and the robust
// mutex one after the other (which one first alternates), so the two are
// compared moments apart on a machine that others share.
//   driver_per_s / robust_per_s   commands per second, all processes
//   ratio                         driver_per_s / robust_per_s
//   *_fairness                    the fewest commands of one process over
//                                 the most of one, worst round (1 = even)
//   *_max_wait_us                 the longest single command (its wait
//                                 included), over every process and round
//   *_cpu_ns_per_cmd              CPU time of all processes per command
//   *_wait_cpu_share              CPU time beyond the commands' own work
//                                 (the one-process CPU time per command),
//                                 per process and second: what waiting
//                                 burns
//   *_starved                     processes that completed no command in a
//                                 round
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "command_setup.h"
#include "process_phase.h"

namespace bench {
namespace {

constexpr int kRounds = 4;
constexpr auto kPhase = std::chrono::milliseconds(300);

std::int64_t CpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Worker: the body of one forked process; never returns.
[[noreturn]] void Worker(PhaseControl* control, int index, Side side, const std::string& service,
                         pthread_mutex_t* robust) {
  ProcessSlot& slot = control->slots[index];
  {
    CommandSetup setup(service);
    if (!setup.Ready()) {
      slot.failed.store(1);
      _exit(1);
    }
    const CommandCase& getStatus = kCommandCases[0];
    slot.ready.store(1);
    control->AwaitGo();
    const std::int64_t cpuStart = CpuNs();
    std::uint64_t commands = 0;
    std::int64_t maxWait = 0;
    std::uint32_t args[2] = {0, 0};
    while (!control->Stopped()) {
      const std::int64_t start = NowNs();
      if (side == Side::Driver) {
        setup.Command(getStatus.code, args);
      } else {
        pthread_mutex_lock(robust);
        getStatus.baseline(setup.calls(), args);
        pthread_mutex_unlock(robust);
      }
      maxWait = std::max(maxWait, NowNs() - start);
      ++commands;
    }
    slot.cpuNs.store(CpuNs() - cpuStart);
    slot.commands.store(commands);
    slot.maxWaitNs.store(maxWait);
  }
  _exit(0);
}

PhaseResult RunPhase(PhaseControl* control, int processes, Side side, const std::string& service,
                     pthread_mutex_t* robust) {
  return RunProcessPhase(control, processes, kPhase,
                         [&](int index) { Worker(control, index, side, service, robust); });
}

// Totals: one side's phases of every round.
struct Totals {
  double perSecond = 0;
  double fairness = 1;
  std::int64_t maxWaitNs = 0;
  double cpuNs = 0;
  double seconds = 0;
  std::uint64_t commands = 0;
  int starved = 0;
  void Add(const PhaseResult& phase) {
    perSecond += phase.PerSecond() / kRounds;
    fairness = std::min(fairness, phase.Fairness());
    maxWaitNs = std::max(maxWaitNs, phase.maxWaitNs);
    cpuNs += phase.cpuNs;
    seconds += phase.seconds;
    commands += phase.commands;
    starved += phase.starved;
  }
};

void Report(benchmark::State& state, const char* side, const Totals& totals, int processes,
            double aloneCpuNsPerCommand) {
  const std::string prefix = side;
  const double commands = static_cast<double>(totals.commands);
  state.counters[prefix + "_per_s"] = totals.perSecond;
  state.counters[prefix + "_fairness"] = processes > 1 ? totals.fairness : 1.0;
  state.counters[prefix + "_max_wait_us"] = static_cast<double>(totals.maxWaitNs) / 1000.0;
  state.counters[prefix + "_cpu_ns_per_cmd"] = commands > 0 ? totals.cpuNs / commands : 0;
  const double waitingNs = std::max(0.0, totals.cpuNs - commands * aloneCpuNsPerCommand);
  state.counters[prefix + "_wait_cpu_share"] =
      totals.seconds > 0 ? waitingNs / 1e9 / totals.seconds / processes : 0;
  state.counters[prefix + "_starved"] = totals.starved;
}

void BM_ServiceMutexContention(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  PhaseControl* control = PhaseControl::Map();
  pthread_mutex_t* robust = SharedPthreadMutex(true);
  if (control == nullptr || robust == nullptr) {
    PhaseControl::Unmap(control);
    if (robust != nullptr) munmap(robust, sizeof *robust);
    state.SkipWithError("no shared memory for the control block or the mutex");
    return;
  }
  Totals driver, baseline, driverAlone, baselineAlone;
  bool ok = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds && ok; ++round) {
      // A fresh service name each round: the object of the last is gone.
      const std::string service = ServiceName("smx");
      const bool driverFirst = round % 2 == 0;
      for (int turn = 0; turn < 2 && ok; ++turn) {
        const Side side = (turn == 0) == driverFirst ? Side::Driver : Side::Robust;
        Totals& alone = side == Side::Driver ? driverAlone : baselineAlone;
        Totals& many = side == Side::Driver ? driver : baseline;
        const PhaseResult one = RunPhase(control, 1, side, service, robust);
        const PhaseResult all = processes > 1 ? RunPhase(control, processes, side, service, robust) : one;
        ok = one.ok && all.ok;
        alone.Add(one);
        many.Add(all);
      }
    }
  }
  PhaseControl::Unmap(control);
  pthread_mutex_destroy(robust);
  munmap(robust, sizeof *robust);
  if (!ok) {
    state.SkipWithError("a worker process failed");
    return;
  }
  auto perCommand = [](const Totals& t) {
    return t.commands > 0 ? t.cpuNs / static_cast<double>(t.commands) : 0.0;
  };
  Report(state, "driver", driver, processes, perCommand(driverAlone));
  Report(state, "robust", baseline, processes, perCommand(baselineAlone));
  state.counters["ratio"] = baseline.perSecond > 0 ? driver.perSecond / baseline.perSecond : 0;
}

BENCHMARK(BM_ServiceMutexContention)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
