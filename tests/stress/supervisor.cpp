/*
 * Runs the stress test from the parent process: it forks workers, kills them at random, replaces
 * them, and checks the request log while they run. A shared control block carries the state both
 * ways: workers leave timestamps, counters and log words in it, and the supervisor sets the time
 * bound and the stop flag. One loop reaps, spawns, drains the log, looks for stalls and kills.
 * When time is up the last workers are ended, the log is read out, and the service is set up once
 * more in this process to see whether its shared state starts fresh. Problems and sequence
 * violations together decide the exit status.
 */
#include "supervisor.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "control_block.h"
#include "emu/shared_board.h"
#include "host/driver_library.h"

namespace stress {
namespace {

constexpr std::int32_t kServiceIndex = 1;
// The first-use reset of the DAC block writes 35 registers; a set-up that
// finds the shared state fresh runs it again, one that took over a stale
// block would not.
constexpr std::size_t kFirstUseWrites = 35;
// Ten seconds on top of the command bound, for a worker's set-up and for the final orderly stop.
constexpr std::int64_t kSetupGraceNs = 10'000'000'000LL;
// 20 ms: how long a targeted kill waits for its victim to enter a command.
constexpr std::int64_t kTargetedKillWaitNs = 20'000'000LL;
constexpr std::size_t kMaxProblemLines = 20;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A worker from its fork until Reap has collected it. `killed` means this process sent it SIGKILL,
// so its death is expected; it stays in the list while it is dying.
struct LiveWorker {
  pid_t pid;
  std::uint32_t instance;
  bool killed;
};

// The state of one run. The control block is borrowed and must outlive Execute; the random choices
// made here all come from one generator, seeded from the options.
class Run {
 public:
  Run(const RunOptions& options, ControlBlock* block, std::string controlName, std::string boardName,
      std::string serviceName)
      : options_(options),
        block_(block),
        controlName_(std::move(controlName)),
        boardName_(std::move(boardName)),
        serviceName_(std::move(serviceName)),
        random_(options.seed) {}

  int Execute();

 private:
  void Problem(const std::string& line);
  void Spawn();
  // With `wait` false this collects only what has already ended; with true it blocks until no
  // worker is left.
  void Reap(bool wait);
  void Drain();
  bool MayOwnLogSlot(std::uint64_t index) const;
  void CheckStalls(std::int64_t now);
  void KillOne();
  void Finish();
  std::vector<std::string> RunObjects() const;
  bool FreshSetUp(std::string* detail);

  RunOptions options_;
  ControlBlock* block_;
  std::string controlName_;
  std::string boardName_;
  std::string serviceName_;
  std::mt19937_64 random_;
  SequenceCheck check_;
  std::vector<LiveWorker> live_;
  // Counts up and is never reused, so the counters of dead workers stay in their slots for the
  // final sums.
  std::uint32_t nextInstance_ = 0;
  std::uint64_t kills_ = 0;
  std::uint64_t killsInCommand_ = 0;
  std::uint64_t finalKills_ = 0;
  std::uint64_t problems_ = 0;
  std::vector<std::string> problemLines_;
  // Stalls already reported, keyed by instance * 16 + thread and the command's start time: worker
  // 3, thread 2 is 50. A later command that stalls on the same thread has another start and is
  // reported anew.
  std::set<std::pair<std::uint64_t, std::int64_t>> stallsSeen_;
};

// Counting goes on past the stored lines: 25 problems keep 20 lines but add 25 to the violations.
void Run::Problem(const std::string& line) {
  ++problems_;
  if (problemLines_.size() < kMaxProblemLines) problemLines_.push_back(line);
}

void Run::Spawn() {
  if (nextInstance_ >= kMaxInstances) return;
  const std::uint32_t instance = nextInstance_++;
  WorkerSlot& slot = block_->workers[instance];
  // Set before the fork, so that the stall check has a start time from the beginning and no late
  // store here overwrites a phase the worker has set.
  slot.startedNs.store(NowNs());
  slot.phase.store(Phase::Starting);
  const std::string instanceText = std::to_string(instance);
  const std::string threadsText = std::to_string(options_.threads);
  const std::string seedText = std::to_string(options_.seed + instance);
  // The order must match what WorkerMain reads by position, nine arguments in all. The pointers
  // refer to strings that live until the end of this function, past the fork.
  std::vector<const char*> argv = {options_.self.c_str(), "--worker",
                                   controlName_.c_str(),  boardName_.c_str(),
                                   serviceName_.c_str(),  options_.driverPath.c_str(),
                                   instanceText.c_str(),  threadsText.c_str(),
                                   seedText.c_str(),      nullptr};
  const pid_t child = fork();
  if (child == 0) {
    execv(options_.self.c_str(), const_cast<char* const*>(argv.data()));
    // _exit skips the parent's exit handlers and stdio buffers copied by the fork. Reap then
    // reports exit status 127.
    _exit(127);
  }
  if (child < 0) {
    // The worker never joins live_, but its instance number stays spent, so repeated failures end
    // at kMaxInstances.
    slot.phase.store(Phase::Dead);
    Problem("cannot start worker " + instanceText);
    return;
  }
  slot.pid.store(child);
  live_.push_back({child, instance, false});
}

void Run::Reap(bool wait) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, wait ? 0 : WNOHANG);
    // 0 means that children exist but none has ended, negative that there is nothing to collect.
    if (pid <= 0) return;
    const auto found =
        std::find_if(live_.begin(), live_.end(), [pid](const LiveWorker& w) { return w.pid == pid; });
    if (found == live_.end()) continue;
    // Only now that the process is gone may the log check treat the slots
    // it reserved as torn.
    block_->workers[found->instance].phase.store(Phase::Dead);
    if (!found->killed) {
      // Status 0 counts as clean only once stop is set; a worker that returns early is a problem
      // even if it reports success.
      const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && block_->stop.load() != 0;
      if (!clean) {
        Problem("worker " + std::to_string(found->instance) + " ended by itself (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                ")");
      }
    }
    live_.erase(found);
    if (wait && live_.empty()) return;
  }
}

// Tells whether a worker not yet reaped may still write log slot `index`. `reserved` holds the
// index plus one, so 42 means slot 41, and 0 means the thread is reserving but its slot is not
// known yet, which has to count as a possible owner. Killed workers count too until Reap removes
// them.
bool Run::MayOwnLogSlot(std::uint64_t index) const {
  for (const LiveWorker& worker : live_) {
    for (const ThreadSlot& thread : block_->workers[worker.instance].threads) {
      if (thread.reserving.load() == 0) continue;
      const std::uint64_t reserved = thread.reserved.load();
      if (reserved == 0 || reserved == index + 1) return true;
    }
  }
  return false;
}

// Feeds the log to the check in order, up to the write index seen at the start. A slot that may
// still be written stops the pass, and the next call tries it again, since skipping it would break
// the order the check relies on.
void Run::Drain() {
  std::uint64_t next = block_->readIndex.load();
  const std::uint64_t written = block_->writeIndex.load();
  while (next < written) {
    // The lap the slot must be stamped with; a word left over from an earlier lap fails to decode
    // and counts as not yet written.
    const std::uint64_t lap = next / kLogCapacity;
    RequestMark mark;
    if (!DecodeMark(block_->log[next % kLogCapacity].load(), lap, &mark)) {
      // Reserved but not written: a live writer is about to write it, or
      // its writer was killed before it could.
      if (MayOwnLogSlot(next)) break;
      // Looked at again because the writer may have stored the word, and ceased to be an owner,
      // between the first look and the ownership check. Without this a valid mark could be counted
      // as torn.
      if (!DecodeMark(block_->log[next % kLogCapacity].load(), lap, &mark)) {
        check_.Torn();
        block_->readIndex.store(++next);
        continue;
      }
    }
    check_.Feed(mark);
    block_->readIndex.store(++next);
  }
}

void Run::CheckStalls(std::int64_t now) {
  const std::int64_t bound = block_->boundNs;
  for (const LiveWorker& worker : live_) {
    // A killed worker's start times stay in its slot and would look like a stall.
    if (worker.killed) continue;
    const WorkerSlot& slot = block_->workers[worker.instance];
    // Entry 15 with start 0 stands for the set-up; command stalls always have a start other than
    // 0, so the keys cannot collide. The insert comes last in the condition, so that it happens
    // only once the set-up is really overdue.
    if (slot.phase.load() == Phase::Starting && now - slot.startedNs.load() > bound + kSetupGraceNs &&
        stallsSeen_.insert({worker.instance * 16u + 15u, 0}).second) {
      Problem("worker " + std::to_string(worker.instance) + " did not finish its set-up");
    }
    for (int t = 0; t < kMaxThreads; ++t) {
      const std::int64_t start = slot.threads[t].commandStartNs.load();
      // Start 0 means that no command is being timed on this thread.
      if (start == 0 || now - start <= bound) continue;
      if (stallsSeen_.insert({worker.instance * 16u + static_cast<std::uint32_t>(t), start}).second) {
        Problem("worker " + std::to_string(worker.instance) + " thread " + std::to_string(t) +
                ": a command has not completed within " + std::to_string(bound / 1000000) + " ms");
      }
    }
  }
}

bool InCommand(const WorkerSlot& slot) {
  for (const ThreadSlot& thread : slot.threads) {
    if (thread.inCommand.load() != 0) return true;
  }
  return false;
}

// Kills one random worker that has not been killed yet. It stays in live_ until reaped, so its
// replacement starts only after it is gone.
void Run::KillOne() {
  std::vector<LiveWorker*> candidates;
  for (LiveWorker& worker : live_) {
    if (!worker.killed) candidates.push_back(&worker);
  }
  if (candidates.empty()) return;
  LiveWorker* victim = candidates[static_cast<std::size_t>(random_() % candidates.size())];
  const WorkerSlot& slot = block_->workers[victim->instance];
  // Half of the kills wait (briefly) for the victim to be inside a
  // command, which is when it holds the service mutex.
  if (random_() % 2 == 0) {
    // The wait has a limit because the victim may stay outside commands; it is then killed all the
    // same.
    const std::int64_t until = NowNs() + kTargetedKillWaitNs;
    while (!InCommand(slot) && NowNs() < until) std::this_thread::yield();
  }
  // Sampled just before the signal, so the count of kills inside a command is what was seen then,
  // not proof of the state at death.
  const bool inside = InCommand(slot);
  kill(victim->pid, SIGKILL);
  victim->killed = true;
  ++kills_;
  if (inside) ++killsInCommand_;
}

// Lists the entries of /dev/shm whose names begin with this run's mapping or mutex prefix; rfind
// with position 0 is a prefix test. A directory that cannot be opened gives an empty list.
std::vector<std::string> Run::RunObjects() const {
  std::vector<std::string> names;
  DIR* directory = opendir("/dev/shm");
  if (directory == nullptr) return names;
  const std::string mapping = "fm_" + serviceName_ + "_";
  const std::string mutex = "mutex_" + serviceName_ + "_";
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.rfind(mapping, 0) == 0 || name.rfind(mutex, 0) == 0) names.push_back(name);
  }
  closedir(directory);
  return names;
}

// FreshSetUp: sets the service up once more in this process, on the same
// board, and tells whether the first-use reset ran (the shared block was
// created fresh, not taken over from the dead workers).
bool Run::FreshSetUp(std::string* detail) {
  std::string error;
  auto board = emu::SharedBoard::Open(boardName_, emu::BoardConfig{}, &error);
  host::DriverLibrary driver;
  if (!board || !driver.Load(options_.driverPath, &error)) {
    *detail = error;
    return false;
  }
  // Declared after the driver and the board, so it is destroyed before both when the function
  // returns. Execute looks for leftover objects only after that.
  host::ModuleHandle module(driver);
  module.CreateData(nullptr, {});
  module.Attach(board->BaseObject(), &emu::Board::BaseEntry, "DAC0");
  module.NameServices({{serviceName_, kServiceIndex}});
  // Drops the requests made by the set-up so far, so that only those caused by the query below are
  // counted.
  board->ClearTrace();
  std::uint32_t caps[2] = {0, 0};
  module.Service(kServiceIndex, SVC_CMD_GETCAPS, caps);
  std::size_t writes = 0;
  for (const emu::TraceEntry& entry : board->Requests()) {
    if (entry.op == REG_WRITE_INDIRECT) ++writes;
  }
  *detail = "available " + std::to_string(caps[0]) + ", " + std::to_string(writes) +
            " register writes by the first availability query";
  // Both must hold: availability 1 with 35 writes passes, with 34 it does not.
  return caps[0] == 1 && writes >= kFirstUseWrites;
}

// Ends the remaining workers, by SIGKILL or by the stop flag, and reads the log to its end.
// Workers that ignore the stop flag past the time limit are reported and killed, so the blocking
// Reap at the end has only ending processes to wait for.
void Run::Finish() {
  if (options_.finishByKill) {
    for (LiveWorker& worker : live_) {
      if (worker.killed) continue;
      kill(worker.pid, SIGKILL);
      worker.killed = true;
      ++finalKills_;
    }
  } else {
    // A worker killed a moment ago may still be dying, and a dying process
    // still holds the named objects: the survivors' last closes could not
    // end them then. Wait until every killed worker is reaped.
    const std::int64_t reapUntil = NowNs() + block_->boundNs;
    while (NowNs() < reapUntil &&
           std::any_of(live_.begin(), live_.end(), [](const LiveWorker& w) { return w.killed; })) {
      // The survivors keep issuing commands during this wait, so the log has to be drained here as
      // well.
      Reap(false);
      Drain();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    block_->stop.store(1);
    const std::int64_t until = NowNs() + block_->boundNs + kSetupGraceNs;
    while (!live_.empty() && NowNs() < until) {
      Reap(false);
      Drain();
      CheckStalls(NowNs());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (LiveWorker& worker : live_) {
      Problem("worker " + std::to_string(worker.instance) + " did not stop");
      kill(worker.pid, SIGKILL);
      worker.killed = true;
    }
  }
  if (!live_.empty()) Reap(true);
  // With live_ empty no slot has a possible owner any more, so this pass counts unwritten slots as
  // torn instead of stopping at them.
  Drain();
}

// Runs the loop, then the final checks, and prints the report; answers 0 without violations and 1
// with any.
int Run::Execute() {
  const std::int64_t start = NowNs();
  const auto runNs = static_cast<std::int64_t>(options_.seconds * 1e9);
  // The distribution takes a rate, so the mean gap in nanoseconds is inverted: a mean of 200 ms
  // gives 1 / 200,000,000.
  std::exponential_distribution<double> killGap(1.0 / (options_.killEveryMs * 1e6));
  std::int64_t nextKill = start + static_cast<std::int64_t>(killGap(random_));
  while (NowNs() - start < runNs) {
    // Reaping comes first, so that places freed by dead workers are filled in the same round.
    Reap(false);
    while (static_cast<int>(live_.size()) < options_.workers && nextInstance_ < kMaxInstances) Spawn();
    Drain();
    const std::int64_t now = NowNs();
    CheckStalls(now);
    // Once the instance numbers are used up a victim could not be replaced, so the killing stops
    // and the last workers run on.
    if (now >= nextKill && nextInstance_ < kMaxInstances) {
      KillOne();
      // Counted from after the kill, because KillOne may itself have waited up to 20 ms.
      nextKill = NowNs() + static_cast<std::int64_t>(killGap(random_));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  Finish();
  const double seconds = static_cast<double>(NowNs() - start) / 1e9;

  std::uint64_t commands = 0;
  std::uint64_t overBound = 0;
  std::uint64_t failed = 0;
  std::int64_t longest = 0;
  // Covers every instance handed out, dead workers included, since their counters outlive them in
  // the shared block.
  for (std::uint32_t i = 0; i < nextInstance_; ++i) {
    for (const ThreadSlot& thread : block_->workers[i].threads) {
      commands += thread.commands.load();
      overBound += thread.overBound.load();
      failed += thread.failed.load();
      longest = std::max(longest, thread.longestNs.load());
    }
  }
  if (overBound > 0) Problem(std::to_string(overBound) + " commands took longer than the bound");
  if (failed > 0) Problem(std::to_string(failed) + " commands answered a failure");
  if (block_->readIndex.load() != block_->writeIndex.load()) {
    Problem("the request log was not read to its end");
  }

  // Must come before FreshSetUp, which sets up the same service name and so would change what is
  // found.
  const std::vector<std::string> left = RunObjects();
  // Only an orderly end requires the names to be gone; after a final SIGKILL leftovers are printed
  // but not counted.
  if (!options_.finishByKill && !left.empty()) {
    Problem(std::to_string(left.size()) + " named objects left in /dev/shm after every worker closed them");
  }
  std::string detail;
  const bool fresh = FreshSetUp(&detail);
  if (!fresh) Problem("the next set-up did not create the shared state fresh (" + detail + ")");
  // By now this process was the last holder, so a leftover counts whichever way the workers ended.
  const std::vector<std::string> afterClose = RunObjects();
  for (const std::string& name : afterClose) {
    Problem("/dev/shm/" + name + " is left after the last holder closed it");
  }

  const std::uint64_t violations = problems_ + check_.Violations();
  std::printf("stress: %.1f s, %d processes x %d threads at a time, %u worker processes in all\n", seconds,
              options_.workers, options_.threads, nextInstance_);
  std::printf("stress: %llu commands, %llu register requests checked, %llu log slots torn by kills\n",
              static_cast<unsigned long long>(commands), static_cast<unsigned long long>(check_.Requests()),
              static_cast<unsigned long long>(check_.TornSlots()));
  std::printf(
      "stress: %llu workers killed during the run, %llu of them inside a command; %llu more killed at the "
      "end\n",
      static_cast<unsigned long long>(kills_), static_cast<unsigned long long>(killsInCommand_),
      static_cast<unsigned long long>(finalKills_));
  std::printf("stress: longest command %.3f ms (bound %.0f ms)\n", static_cast<double>(longest) / 1e6,
              options_.boundMs);
  std::printf(
      "stress: after the last worker: %zu objects of the run in /dev/shm; next set-up fresh: %s (%s); "
      "left after it closed: %zu\n",
      left.size(), fresh ? "yes" : "no", detail.c_str(), afterClose.size());
  for (const std::string& line : check_.Reports()) std::printf("stress: violation: %s\n", line.c_str());
  for (const std::string& line : problemLines_) std::printf("stress: violation: %s\n", line.c_str());
  std::printf("stress: %llu violations\n", static_cast<unsigned long long>(violations));
  return violations == 0 ? 0 : 1;
}

}  // namespace

// Checks the options, creates the control block and the board under names of this run, and removes
// both afterwards. Answers 2 when the set-up fails, otherwise the result of Execute.
int RunSupervisor(const RunOptions& given) {
  RunOptions options = given;
  // The chosen seed is printed below, so that a run seeded from the clock can be given the same
  // random choices again.
  if (options.seed == 0) options.seed = static_cast<std::uint64_t>(NowNs());
  if (options.workers < 1 || options.threads < 1 || options.threads >= kMaxThreads) {
    std::fprintf(stderr, "stress: need at least 1 worker and 1 to %d threads\n", kMaxThreads - 1);
    return 2;
  }
  // Process 12345 with seed 7 gives 12345007. The tag is at most 99999999, eight digits, which
  // with the leading S keeps the service name within nine characters.
  const unsigned long tag = (static_cast<unsigned long>(getpid()) % 100000ul) * 1000ul +
                            static_cast<unsigned long>(options.seed % 1000u);
  const std::string controlName = "/mdacout_stress_" + std::to_string(tag);
  const std::string boardName = "stress_" + std::to_string(tag);
  const std::string serviceName = "S" + std::to_string(tag);  // at most 9 characters
  std::string error;
  std::unique_ptr<SharedControl> control(SharedControl::Create(controlName, &error));
  if (!control) {
    std::fprintf(stderr, "stress: %s\n", error.c_str());
    return 2;
  }
  // Stored before any worker starts; 250 ms becomes 250,000,000 ns.
  control->Block().boundNs = static_cast<std::int64_t>(options.boundMs * 1e6);
  // The board lives for the whole run: its registers are what the workers
  // share, whoever of them dies.
  auto board = emu::SharedBoard::Open(boardName, emu::BoardConfig{}, &error);
  if (!board) {
    std::fprintf(stderr, "stress: %s\n", error.c_str());
    SharedControl::Remove(controlName);
    return 2;
  }
  std::printf("stress: seed %llu, service %s, board %s\n", static_cast<unsigned long long>(options.seed),
              serviceName.c_str(), boardName.c_str());
  // Output to a pipe or file is buffered, and without the flush the seed would be lost if the run
  // were aborted.
  std::fflush(stdout);
  Run run(options, &control->Block(), controlName, boardName, serviceName);
  const int result = run.Execute();
  // The board's handle is closed before its name is removed, and the control block goes last,
  // after Execute has finished with the pointer into it.
  board.reset();
  emu::SharedBoard::Remove(boardName, &error);
  control.reset();
  SharedControl::Remove(controlName);
  return result;
}

}  // namespace stress
