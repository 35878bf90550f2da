// bench/process_phase.h - a timed phase of forked worker processes, as the
// contention benchmarks run them: every worker gets its process ready
// (loads the driver, opens its board), says so in its slot, waits for the
// go, runs commands until the stop, and leaves its counts in its slot.
//
//   PhaseControl* control = PhaseControl::Map();
//   PhaseResult phase = RunProcessPhase(control, 4, std::chrono::milliseconds(300),
//                                       [&](int index) { MyWorker(control, index); });
//   if (phase.ok) ... phase.commands / phase.seconds ...
//   PhaseControl::Unmap(control);
#ifndef BENCH_PROCESS_PHASE_H
#define BENCH_PROCESS_PHASE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace bench {

inline constexpr int kMaxPhaseProcesses = 8;

// One worker's slot. The worker sets `ready` (or `failed`, then exits 1),
// and before it exits 0 stores what it did.
struct ProcessSlot {
  std::atomic<int> ready;
  std::atomic<int> failed;
  std::atomic<std::uint64_t> commands;
  std::atomic<std::int64_t> maxWaitNs;
  std::atomic<std::int64_t> cpuNs;
};

// The control block, in memory shared with the workers (Map).
struct PhaseControl {
  std::atomic<int> go;
  std::atomic<int> stop;
  ProcessSlot slots[kMaxPhaseProcesses];

  // Map: a fresh block in a shared anonymous mapping; null without memory.
  static PhaseControl* Map();
  static void Unmap(PhaseControl* control);

  // For workers: waits for the go, and whether the stop has come.
  void AwaitGo() const;
  bool Stopped() const { return stop.load(std::memory_order_relaxed) != 0; }
};

// What a phase's workers did together. `ok` only when every worker got
// ready within 10 s and exited 0.
struct PhaseResult {
  bool ok = false;
  double seconds = 0;
  std::uint64_t commands = 0;
  std::uint64_t fewest = 0;  // of one process
  std::uint64_t most = 0;
  int starved = 0;  // processes that ran no command
  std::int64_t maxWaitNs = 0;
  double cpuNs = 0;  // all workers' CPU time, as they stored it

  double PerSecond() const { return seconds > 0 ? static_cast<double>(commands) / seconds : 0.0; }
  // Fewest / most commands of one process (1 when all ran alike).
  double Fairness() const { return most > 0 ? static_cast<double>(fewest) / static_cast<double>(most) : 0.0; }
};

// RunProcessPhase: forks `processes` workers (1..kMaxPhaseProcesses), each
// running `worker(index)`, which must not return (it ends with _exit);
// lets them run for `length` once all are ready; reaps them and folds
// their slots.
PhaseResult RunProcessPhase(PhaseControl* control, int processes, std::chrono::milliseconds length,
                            const std::function<void(int)>& worker);

}  // namespace bench

#endif  // BENCH_PROCESS_PHASE_H
