// mdacout_mutex_stress: worker processes of both bitnesses take one named
// mutex over and over (threads, recursion, threads that end holding it,
// forked children) while the supervisor kills them with SIGKILL at random
// and the workers' lock, built with kill points, kills them at named points
// inside itself.
//
//   mdacout_mutex_stress --seconds 10 [--worker32 PATH] [--kill-point-one-in N]
//
// The supervisor holds the mutex open (it never takes it until the end), so
// the mutex lives through the whole run.
//
// Checks (each failure a violation): no second holder and no lost update of
// the non-atomic counter; every take after a holder died inside answers
// Abandoned; no take or release fails; no wait (nor a worker's wait for its
// forked child) lasts longer than the bound; once the run ends, the
// supervisor takes the mutex and the counter adds up. Prints the counts and
// exits 0 only when there was no violation. The program starts its workers
// as copies of itself, or of the 32-bit build given (--worker ..., not for
// people).
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mutex_stress_block.h"
#include "mutex_stress_worker.h"
#include "platform/kernel.h"

namespace {

namespace kernel = sidedrv::platform;
using stress::MutexStressBlock;
using stress::Ref;

constexpr const char* kViolationNames[stress::kViolationCount] = {
    "second holder", "lost update", "clean take over a dead holder", "failed take or release", "stall"};
constexpr const char* kEventNames[stress::kEventCount] = {"takes",           "abandoned takes",
                                                          "recursive takes", "threads ended holding",
                                                          "fork children",   "fork children ended holding"};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Options {
  double seconds = 5.0;
  int workers = 6;
  int threads = 3;
  double killEveryMs = 30.0;
  double boundMs = 3000.0;
  std::uint64_t killPointOneIn = 20000;
  std::string worker32;  // a 32-bit build of this program, if any
  std::uint64_t seed = 0;
};

struct Live {
  pid_t pid;
  std::uint32_t instance;
  bool bits32;
  bool killed;  // by the supervisor
};

class Supervisor {
 public:
  Supervisor(const Options& options, MutexStressBlock* block, std::string blockName, std::string mutexName,
             std::string killLog)
      : options_(options),
        block_(block),
        blockName_(std::move(blockName)),
        mutexName_(std::move(mutexName)),
        killLog_(std::move(killLog)),
        random_(options.seed) {}

  int Run();

 private:
  void Start(std::uint32_t instance);
  void Reap(bool wait);
  void CheckStalls();

  const Options& options_;
  MutexStressBlock* block_;
  std::string blockName_, mutexName_, killLog_;
  std::mt19937_64 random_;
  std::vector<Live> live_;
  std::uint64_t started_[2] = {0, 0};
  std::uint64_t externalKills_ = 0;
  std::uint64_t otherDeaths_ = 0;
  std::uint64_t badExits_ = 0;
  std::uint64_t stallsSeen_ = 0;
  std::vector<std::int64_t> stallReported_ =
      std::vector<std::int64_t>(stress::kMutexWorkers * stress::kMutexThreads, 0);
};

void Supervisor::Start(std::uint32_t instance) {
  const bool bits32 = !options_.worker32.empty() && random_() % 2 == 0;
  const std::string program = bits32 ? options_.worker32 : "/proc/self/exe";
  const std::string instanceText = std::to_string(instance);
  const std::string threadsText = std::to_string(options_.threads);
  const std::string seedText = std::to_string(random_());
  const std::string oneIn = std::to_string(options_.killPointOneIn);
  stress::MutexWorkerSlot& slot = block_->workers[instance];
  for (auto& thread : slot.threads) Ref(thread.waitStartNs).store(0);
  const pid_t child = fork();
  if (child == 0) {
    setenv("MDACOUT_KILL_POINT_ONE_IN", oneIn.c_str(), 1);
    setenv("MDACOUT_KILL_POINT_LOG", killLog_.c_str(), 1);
    execl(program.c_str(), program.c_str(), "--worker", blockName_.c_str(), mutexName_.c_str(),
          instanceText.c_str(), threadsText.c_str(), seedText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) {
    std::fprintf(stderr, "mutex stress: cannot start a worker\n");
    ++badExits_;
    return;
  }
  Ref(slot.pid).store(child);
  ++started_[bits32 ? 1 : 0];
  live_.push_back({child, instance, bits32, false});
}

void Supervisor::Reap(bool wait) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, wait ? 0 : WNOHANG);
    if (pid <= 0) return;
    for (auto it = live_.begin(); it != live_.end(); ++it) {
      if (it->pid != pid) continue;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        if (!it->killed) ++otherDeaths_;  // a kill point, counted from the log
      } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "mutex stress: worker %d ended with status %d\n", pid, status);
        ++badExits_;
      }
      Ref(block_->workers[it->instance].pid).store(0);
      const std::uint32_t instance = it->instance;
      live_.erase(it);
      if (Ref(block_->stop).load() == 0) Start(instance);
      break;
    }
  }
}

void Supervisor::CheckStalls() {
  const std::int64_t now = NowNs();
  const auto bound = static_cast<std::int64_t>(options_.boundMs * 1e6);
  for (const Live& worker : live_) {
    for (int t = 0; t < stress::kMutexThreads; ++t) {
      const std::int64_t since = Ref(block_->workers[worker.instance].threads[t].waitStartNs).load();
      std::int64_t& reported =
          stallReported_[worker.instance * stress::kMutexThreads + static_cast<std::uint32_t>(t)];
      if (since != 0 && now - since > bound && reported != since) {
        reported = since;
        ++stallsSeen_;
        std::fprintf(stderr, "mutex stress: worker %d thread %d has waited %.0f ms\n", worker.pid, t,
                     static_cast<double>(now - since) / 1e6);
      }
    }
  }
}

int Supervisor::Run() {
  // The supervisor holds the mutex open all through the run: a named mutex
  // that nobody holds ends, and the next process would make a fresh one,
  // which is right but would leave the section's marks behind.
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(mutexName_.c_str());
  if (mutex == nullptr) {
    std::fprintf(stderr, "mutex stress: cannot make the mutex\n");
    return 2;
  }
  for (int i = 0; i < options_.workers; ++i) Start(static_cast<std::uint32_t>(i));
  const std::int64_t end = NowNs() + static_cast<std::int64_t>(options_.seconds * 1e9);
  std::exponential_distribution<double> gap(1.0 / options_.killEveryMs);
  std::int64_t nextKill = NowNs() + static_cast<std::int64_t>(gap(random_) * 1e6);
  while (NowNs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Reap(false);
    CheckStalls();
    if (NowNs() >= nextKill && !live_.empty()) {
      Live& victim = live_[static_cast<std::size_t>(random_() % live_.size())];
      if (!victim.killed) {
        kill(victim.pid, SIGKILL);
        victim.killed = true;
        ++externalKills_;
      }
      nextKill = NowNs() + static_cast<std::int64_t>(gap(random_) * 1e6);
    }
  }
  Ref(block_->stop).store(1);
  // Stopped workers end on their own; one that does not within the bound
  // stalls.
  const std::int64_t stopBy = NowNs() + static_cast<std::int64_t>(options_.boundMs * 1e6);
  while (!live_.empty() && NowNs() < stopBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Reap(false);
  }
  for (Live& worker : live_) {
    std::fprintf(stderr, "mutex stress: worker %d did not stop\n", worker.pid);
    ++stallsSeen_;
    kill(worker.pid, SIGKILL);
    worker.killed = true;
  }
  Reap(true);

  // The last word: the counter adds up once every worker is gone.
  std::uint64_t finalLost = 0;
  const kernel::WaitOutcome last = kernel::WaitMutex(mutex);
  if (last == kernel::WaitOutcome::Failed) {
    ++badExits_;
  } else {
    const std::uint32_t accounted = block_->completed + block_->landedByDead;
    const bool ok = block_->counter == accounted ||
                    (last == kernel::WaitOutcome::Abandoned && block_->counter == accounted + 1);
    if (!ok) ++finalLost;
    kernel::ReleaseNamedMutex(mutex);
  }
  kernel::CloseKernelHandle(mutex);

  std::map<std::string, std::uint64_t> points;
  std::uint64_t selfKills = 0;
  std::ifstream log(killLog_);
  for (std::string line; std::getline(log, line);) {
    ++points[line];
    ++selfKills;
  }
  std::printf("mutex stress: %.0f s, workers started %llu (64-bit) + %llu (32-bit), %d threads each\n",
              options_.seconds, static_cast<unsigned long long>(started_[0]),
              static_cast<unsigned long long>(started_[1]), options_.threads);
  std::printf("  critical sections %u, external kills %llu, self-kills at kill points %llu\n",
              block_->completed, static_cast<unsigned long long>(externalKills_),
              static_cast<unsigned long long>(selfKills));
  for (const auto& [point, count] : points) {
    std::printf("    at %-28s %llu\n", point.c_str(), static_cast<unsigned long long>(count));
  }
  for (int e = 0; e < stress::kEventCount; ++e) {
    std::printf("  %-30s %u\n", kEventNames[e], block_->events[e]);
  }
  std::uint64_t violations = finalLost + badExits_ + stallsSeen_;
  for (int v = 0; v < stress::kViolationCount; ++v) {
    std::uint64_t count = block_->violations[v];
    if (v == stress::kStall) count += stallsSeen_;
    if (v == stress::kLostUpdate) count += finalLost;
    if (v != stress::kStall) violations += block_->violations[v];
    std::printf("  violations: %-30s %llu\n", kViolationNames[v], static_cast<unsigned long long>(count));
  }
  // The log names the self-kills of forked children too, which are the
  // workers' children, not the run's.
  std::printf("  workers that ended badly %llu; workers dead by a SIGKILL the run did not send %llu\n",
              static_cast<unsigned long long>(badExits_), static_cast<unsigned long long>(otherDeaths_));
  std::printf("mutex stress: %s\n", violations == 0 ? "no violation" : "VIOLATIONS");
  return violations == 0 ? 0 : 1;
}

int WorkerMain(int argc, char** argv) {
  // --worker BLOCK MUTEX INSTANCE THREADS SEED
  if (argc != 7) return 2;
  stress::MutexWorkerOptions options;
  options.blockName = argv[2];
  options.mutexName = argv[3];
  options.instance = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  options.threads = std::atoi(argv[5]);
  options.seed = std::strtoull(argv[6], nullptr, 10);
  return stress::RunMutexWorker(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--worker") == 0) return WorkerMain(argc, argv);
  Options options;
  CLI::App app{"Stress run of the named mutex: 32- and 64-bit processes killed inside the lock"};
  app.add_option("--seconds", options.seconds, "how long the run lasts")->capture_default_str();
  app.add_option("--workers", options.workers, "worker processes at a time")
      ->check(CLI::Range(1, stress::kMutexWorkers))
      ->capture_default_str();
  app.add_option("--threads", options.threads, "threads per worker")
      ->check(CLI::Range(1, stress::kMutexThreads))
      ->capture_default_str();
  app.add_option("--kill-every-ms", options.killEveryMs, "mean time between two external kills")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--bound-ms", options.boundMs, "longest a wait may last")->capture_default_str();
  app.add_option("--kill-point-one-in", options.killPointOneIn,
                 "a worker ends itself at a passing kill point with a chance of one in this (0: never)")
      ->capture_default_str();
  app.add_option("--worker32", options.worker32, "a 32-bit build of this program, to mix in");
  app.add_option("--seed", options.seed, "seed of the random choices (0: from the clock)");
  CLI11_PARSE(app, argc, argv);
  if (options.seed == 0) options.seed = static_cast<std::uint64_t>(NowNs());
  if (!options.worker32.empty() && access(options.worker32.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "mutex stress: no 32-bit worker at %s\n", options.worker32.c_str());
    return 2;
  }

  const std::string tag = std::to_string(getpid());
  const std::string blockName = "/mdacout_mstress_" + tag;
  const std::string mutexName = "mstress" + tag;
  char logTemplate[] = "/tmp/mdacout_kill_points_XXXXXX";
  const int logFd = mkstemp(logTemplate);
  if (logFd < 0) return 2;
  close(logFd);
  const int fd = shm_open(blockName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(MutexStressBlock)) != 0) {
    std::perror("mutex stress: the shared block");
    return 2;
  }
  void* memory = mmap(nullptr, sizeof(MutexStressBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) return 2;
  auto* block = static_cast<MutexStressBlock*>(memory);
  block->magic = stress::kMutexBlockMagic;
  int status = 0;
  {
    Supervisor supervisor(options, block, blockName, mutexName, logTemplate);
    status = supervisor.Run();
  }
  munmap(memory, sizeof(MutexStressBlock));
  shm_unlink(blockName.c_str());
  unlink(logTemplate);
  return status;
}
