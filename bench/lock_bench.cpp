// The named mutex's own lock (mdacout_internal/posix/futex_lock.h) beside
// glibc's process-shared mutexes: the uncontended take and release, and how
// long a waiter waits for Abandoned after the holder is killed.
//
// Take and release run in alternating batches beside the two glibc mutexes
// in shared memory, as command_bench.cpp does: a robust, recursive one (the
// kind the driver used before, and the kind a lock must be that passes on
// from a killed holder) and a plain one (the cheapest cross-process lock).
// The named mutex is measured through its kernel.h calls (handle look-up,
// owner and take count, the lock word) and its lock word alone.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "mdacout_internal/posix/futex_lock.h"
#include "platform/kernel.h"

namespace bench {
namespace {

namespace kernel = sidedrv::platform;
constexpr int kBatch = 256;

// The lone lock word is never contended, so it never takes over.
sidedrv::platform::posix::ProcessMutex* UnusedTakeOverLock() { return nullptr; }

// TimeBatch: ns per take and release of `kBatch` rounds of `round`.
std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

template <typename Round>
double TimeBatch(Round&& round) {
  const std::int64_t start = NowNs();
  for (int i = 0; i < kBatch; ++i) round();
  return static_cast<double>(NowNs() - start) / kBatch;
}

void BM_UncontendedTakeRelease(benchmark::State& state) {
  kernel::KernelHandle named = kernel::CreateNamedMutex(ServiceName("lk").c_str());
  pthread_mutex_t* robust = SharedPthreadMutex(true);
  pthread_mutex_t* plain = SharedPthreadMutex(false);
  sidedrv::platform::posix::MutexObject word{};
  if (named == nullptr || robust == nullptr || plain == nullptr) {
    state.SkipWithError("cannot make the locks");
    return;
  }
  std::vector<double> namedNs, wordNs, robustNs, plainNs;
  for (auto _ : state) {
    namedNs.push_back(TimeBatch([&] {
      kernel::WaitMutex(named);
      kernel::ReleaseNamedMutex(named);
    }));
    wordNs.push_back(TimeBatch([&] {
      sidedrv::platform::posix::TakeLock(word, 1, -1, UnusedTakeOverLock);
      sidedrv::platform::posix::ReleaseLock(word, 1);
    }));
    robustNs.push_back(TimeBatch([&] {
      pthread_mutex_lock(robust);
      pthread_mutex_unlock(robust);
    }));
    plainNs.push_back(TimeBatch([&] {
      pthread_mutex_lock(plain);
      pthread_mutex_unlock(plain);
    }));
  }
  const double n = Median(namedNs), w = Median(wordNs), r = Median(robustNs), p = Median(plainNs);
  state.counters["named_ns"] = n;
  state.counters["lock_word_ns"] = w;
  state.counters["robust_ns"] = r;
  state.counters["plain_ns"] = p;
  state.counters["named_to_robust"] = n / r;
  state.counters["named_to_plain"] = n / p;
  kernel::CloseKernelHandle(named);
  munmap(robust, sizeof *robust);
  munmap(plain, sizeof *plain);
}
BENCHMARK(BM_UncontendedTakeRelease)->Iterations(2000)->Repetitions(5)->ReportAggregatesOnly(true);

// The time from a holder's SIGKILL to the waiter's Abandoned: a child takes
// the lock and stays; a thread of this process waits for it; the child is
// killed at a point spread over the waiter's sleep (2 to 22 ms into it), and
// the waiter's return is timed from the kill. waiter_cpu_us_per_s is the
// waiting thread's CPU time per second of its wait (liveness checks and
// wake-ups included). Beside it the same for glibc's robust mutex, which
// the kernel hands over from the dead thread's robust list.
struct NamedLock {
  std::string name = ServiceName("ab");
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  bool Made() const { return mutex != nullptr; }
  bool TakeInChild() const {
    kernel::KernelHandle own = kernel::CreateNamedMutex(name.c_str());
    return kernel::WaitMutex(own) != kernel::WaitOutcome::Failed;
  }
  bool TakeAbandoned() const {
    const bool abandoned = kernel::WaitMutex(mutex) == kernel::WaitOutcome::Abandoned;
    kernel::ReleaseNamedMutex(mutex);
    return abandoned;
  }
  ~NamedLock() { kernel::CloseKernelHandle(mutex); }
};

struct RobustLock {
  pthread_mutex_t* mutex = SharedPthreadMutex(true);
  bool Made() const { return mutex != nullptr; }
  bool TakeInChild() const { return pthread_mutex_lock(mutex) == 0; }
  bool TakeAbandoned() const {
    const bool abandoned = pthread_mutex_lock(mutex) == EOWNERDEAD;
    if (abandoned) pthread_mutex_consistent(mutex);
    pthread_mutex_unlock(mutex);
    return abandoned;
  }
  ~RobustLock() {
    if (mutex != nullptr) munmap(mutex, sizeof *mutex);
  }
};

template <typename Lock>
void BM_KilledHolderToAbandoned(benchmark::State& state) {
  const Lock lock;
  if (!lock.Made()) {
    state.SkipWithError("cannot make the lock");
    return;
  }
  std::vector<double> ms;
  int abandoned = 0;
  std::int64_t totalWaitNs = 0;
  std::int64_t totalCpuNs = 0;
  for (auto _ : state) {
    int ready[2];
    if (pipe(ready) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      const char byte = lock.TakeInChild() ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char byte = 0;
    const bool taken = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    close(ready[1]);
    if (!taken) {
      state.SkipWithError("the child did not take the lock");
      break;
    }
    std::atomic<std::int64_t> returned{0};
    bool wasAbandoned = false;
    std::int64_t waitedNs = 0;
    std::int64_t cpuNs = 0;
    std::thread waiter([&] {
      const std::int64_t start = NowNs();
      const std::int64_t cpuStart = ThreadCpuNs();
      wasAbandoned = lock.TakeAbandoned();
      returned = NowNs();
      cpuNs = ThreadCpuNs() - cpuStart;
      waitedNs = returned - start;
    });
    usleep(static_cast<useconds_t>(2000 + (ms.size() * 7919) % 20000));
    const std::int64_t killed = NowNs();
    kill(child, SIGKILL);
    waiter.join();
    waitpid(child, nullptr, 0);
    if (wasAbandoned) ++abandoned;
    ms.push_back(static_cast<double>(returned - killed) / 1e6);
    totalWaitNs += waitedNs;
    totalCpuNs += cpuNs;
  }
  double worst = 0;
  for (double m : ms) worst = m > worst ? m : worst;
  const double rounds = static_cast<double>(ms.size());
  state.counters["median_ms"] = Median(ms);
  state.counters["max_ms"] = worst;
  state.counters["abandoned_share"] = rounds > 0 ? abandoned / rounds : 0;
  // What the waiting thread's CPU time was, per second of its wait.
  state.counters["waiter_cpu_us_per_s"] =
      totalWaitNs > 0 ? static_cast<double>(totalCpuNs) / 1e3 / (static_cast<double>(totalWaitNs) / 1e9) : 0;
}
BENCHMARK_TEMPLATE(BM_KilledHolderToAbandoned, NamedLock)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_KilledHolderToAbandoned, RobustLock)->Iterations(40)->Unit(benchmark::kMillisecond);

// What a long wait costs: a child takes the named mutex and holds it for
// 500 ms, alive all along, while a thread of this process waits; the
// waiter's CPU time per second of waiting (its liveness checks, every
// kLivenessCheckMs once the intervals have grown).
void BM_WaiterCpuWhileHolderLives(benchmark::State& state) {
  const NamedLock lock;
  if (!lock.Made()) {
    state.SkipWithError("cannot make the lock");
    return;
  }
  std::int64_t totalWaitNs = 0;
  std::int64_t totalCpuNs = 0;
  for (auto _ : state) {
    int ready[2];
    if (pipe(ready) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      const kernel::KernelHandle own = kernel::CreateNamedMutex(lock.name.c_str());
      const char byte = kernel::WaitMutex(own) == kernel::WaitOutcome::Acquired ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      usleep(500000);
      kernel::ReleaseNamedMutex(own);
      _exit(0);
    }
    char byte = 0;
    const bool taken = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    close(ready[1]);
    if (!taken) {
      state.SkipWithError("the child did not take the lock");
      break;
    }
    std::thread waiter([&] {
      const std::int64_t start = NowNs();
      const std::int64_t cpuStart = ThreadCpuNs();
      kernel::WaitMutex(lock.mutex);
      totalCpuNs += ThreadCpuNs() - cpuStart;
      totalWaitNs += NowNs() - start;
      kernel::ReleaseNamedMutex(lock.mutex);
    });
    waiter.join();
    waitpid(child, nullptr, 0);
  }
  state.counters["waiter_cpu_us_per_s"] =
      totalWaitNs > 0 ? static_cast<double>(totalCpuNs) / 1e3 / (static_cast<double>(totalWaitNs) / 1e9) : 0;
}
BENCHMARK(BM_WaiterCpuWhileHolderLives)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
