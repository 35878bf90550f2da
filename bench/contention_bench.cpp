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
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "emu/shared_board.h"

namespace bench {
namespace {

constexpr int kMaxProcesses = 8;
constexpr int kRounds = 3;
constexpr auto kPhase = std::chrono::milliseconds(300);
constexpr std::int64_t kReadyWaitNs = 10'000'000'000LL;

struct ProcessSlot {
  std::atomic<int> ready;
  std::atomic<int> failed;
  std::atomic<std::uint64_t> commands;
  std::atomic<std::int64_t> maxWaitNs;
};

struct Control {
  std::atomic<int> go;
  std::atomic<int> stop;
  ProcessSlot slots[kMaxProcesses];
};

// Worker: the body of one forked process; never returns.
[[noreturn]] void Worker(Control* control, int index, const std::string& boardName,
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
    while (control->go.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::uint64_t commands = 0;
    std::int64_t maxWait = 0;
    std::uint32_t word = static_cast<std::uint32_t>(index);
    while (control->stop.load(std::memory_order_relaxed) == 0) {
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

Phase RunPhase(Control* control, int processes, const std::string& boardName,
               const std::string& serviceName) {
  control->go.store(0);
  control->stop.store(0);
  for (ProcessSlot& slot : control->slots) {
    slot.ready.store(0);
    slot.failed.store(0);
    slot.commands.store(0);
    slot.maxWaitNs.store(0);
  }
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t child = fork();
    if (child == 0) Worker(control, i, boardName, serviceName);
    if (child > 0) children.push_back(child);
  }
  Phase phase;
  bool ready = static_cast<int>(children.size()) == processes;
  const std::int64_t readyBy = NowNs() + kReadyWaitNs;
  for (int i = 0; ready && i < processes; ++i) {
    while (control->slots[i].ready.load() == 0 && control->slots[i].failed.load() == 0 && NowNs() < readyBy) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ready = control->slots[i].ready.load() == 1;
  }
  const std::int64_t start = NowNs();
  control->go.store(1);
  if (ready) std::this_thread::sleep_for(kPhase);
  control->stop.store(1);
  const std::int64_t end = NowNs();
  bool exited = true;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    exited = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ready || !exited) return phase;
  std::uint64_t total = 0;
  std::uint64_t fewest = UINT64_MAX;
  for (int i = 0; i < processes; ++i) {
    const std::uint64_t commands = control->slots[i].commands.load();
    total += commands;
    fewest = std::min(fewest, commands);
    if (commands == 0) ++phase.starved;
    phase.maxWaitNs = std::max(phase.maxWaitNs, control->slots[i].maxWaitNs.load());
  }
  phase.perSecond = static_cast<double>(total) * 1e9 / static_cast<double>(end - start);
  const double mean = static_cast<double>(total) / processes;
  phase.minShare = mean > 0 ? static_cast<double>(fewest) / mean : 0.0;
  phase.ok = true;
  return phase;
}

void BM_Contention(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  void* memory = mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    state.SkipWithError("no shared memory for the control block");
    return;
  }
  auto* control = new (memory) Control{};
  const std::string boardName = "bench_" + std::to_string(getpid());
  const std::string serviceName = ServiceName("con");
  std::string error;
  // This process holds the board for the whole run, so every worker of
  // every round drives the same registers.
  auto board = emu::SharedBoard::Open(boardName, emu::BoardConfig{}, &error);
  if (!board) {
    state.SkipWithError(error.c_str());
    munmap(memory, sizeof(Control));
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
  munmap(memory, sizeof(Control));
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
