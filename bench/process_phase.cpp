/*
 * Forks worker processes over a shared control block, times one run of them and folds their slots
 * into one result. Control passes through the block's atomics: the parent clears them, forks,
 * waits for the ready flags, raises go, sleeps, raises stop and reaps the children. The slots are
 * folded only after the children have exited, so the counts are final by then.
 */
#include "process_phase.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace bench {
namespace {

constexpr std::int64_t kReadyWaitNs = 10'000'000'000LL;

}  // namespace

PhaseControl* PhaseControl::Map() {
  // MAP_SHARED keeps these pages common to parent and children across fork; with a private mapping
  // a child's stores would stay in its own copy.
  void* memory =
      mmap(nullptr, sizeof(PhaseControl), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  return new (memory) PhaseControl{};
}

void PhaseControl::Unmap(PhaseControl* control) {
  if (control != nullptr) munmap(control, sizeof(PhaseControl));
}

void PhaseControl::AwaitGo() const {
  while (go.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

PhaseResult RunProcessPhase(PhaseControl* control, int processes, std::chrono::milliseconds length,
                            const std::function<void(int)>& worker) {
  PhaseResult phase;
  if (processes < 1 || processes > kMaxPhaseProcesses) return phase;
  control->go.store(0);
  control->stop.store(0);
  for (ProcessSlot& slot : control->slots) {
    slot.ready.store(0);
    slot.failed.store(0);
    slot.commands.store(0);
    slot.maxWaitNs.store(0);
    slot.cpuNs.store(0);
  }
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      worker(i);
      _exit(1);  // a worker that returns did not follow the protocol
    }
    if (child > 0) children.push_back(child);
  }
  // A failed fork leaves fewer children than asked, which skips the waiting below.
  bool ready = static_cast<int>(children.size()) == processes;
  // One deadline covers all the workers together, not 10 s for each.
  const std::int64_t readyBy = NowNs() + kReadyWaitNs;
  for (int i = 0; ready && i < processes; ++i) {
    while (control->slots[i].ready.load() == 0 && control->slots[i].failed.load() == 0 && NowNs() < readyBy) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ready = control->slots[i].ready.load() == 1;
  }
  const std::int64_t start = NowNs();
  // Raised even when a worker failed: those already in AwaitGo must leave it and see the stop, or
  // waitpid would block.
  control->go.store(1);
  if (ready) std::this_thread::sleep_for(length);
  control->stop.store(1);
  const std::int64_t end = NowNs();
  bool exited = true;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    exited = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ready || !exited) return phase;
  phase.fewest = UINT64_MAX;
  for (int i = 0; i < processes; ++i) {
    const std::uint64_t commands = control->slots[i].commands.load();
    phase.commands += commands;
    phase.fewest = std::min(phase.fewest, commands);
    phase.most = std::max(phase.most, commands);
    if (commands == 0) ++phase.starved;
    phase.maxWaitNs = std::max(phase.maxWaitNs, control->slots[i].maxWaitNs.load());
    phase.cpuNs += static_cast<double>(control->slots[i].cpuNs.load());
  }
  phase.seconds = static_cast<double>(end - start) / 1e9;
  phase.ok = true;
  return phase;
}

}  // namespace bench
