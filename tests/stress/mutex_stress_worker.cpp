// tests/stress/mutex_stress_worker.cpp - one worker process of the mutex
// stress run: threads that take the named mutex over and over, now and then
// recursively, some of them ending while they hold it, some forking a child
// that takes it in its own right (and may end holding it), each critical
// section a slow non-atomic read-modify-write checked for a second holder
// (mutex_stress_block.h).
#include "mutex_stress_worker.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "platform/kernel.h"

namespace stress {
namespace {

namespace kernel = sidedrv::platform;
using kernel::WaitOutcome;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t Tid() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

void Count(MutexStressBlock& block, Violation violation) {
  Ref(block.violations[violation]).fetch_add(1);
  std::fprintf(stderr, "mutex stress: violation %d in process %d\n", static_cast<int>(violation),
               static_cast<int>(::getpid()));
}
void Count(MutexStressBlock& block, Event event) { Ref(block.events[event]).fetch_add(1); }

// How a critical section ends.
enum class Leave { Release, KeepHolding };

// Take waits for the mutex with the wait's start in `waitStart` (for the
// supervisor's stall check) and checks what the last holder left behind.
bool Take(MutexStressBlock& block, kernel::KernelHandle mutex, std::int64_t* waitStart) {
  Ref(*waitStart).store(NowNs());
  const WaitOutcome outcome = kernel::WaitMutex(mutex);
  Ref(*waitStart).store(0);
  if (outcome == WaitOutcome::Failed) {
    Count(block, kFailedTake);
    return false;
  }
  Count(block, kTakes);
  const std::uint32_t counter = Ref(block.counter).load();
  const std::uint32_t accounted = Ref(block.completed).load() + Ref(block.landedByDead).load();
  if (outcome == WaitOutcome::Abandoned) {
    Count(block, kAbandonedTakes);
    // The last holder ended inside; whatever it left is ours to settle.
    if (counter == accounted + 1) {
      Ref(block.landedByDead).fetch_add(1);
    } else if (counter != accounted) {
      Count(block, kLostUpdate);
      Ref(block.landedByDead).store(counter - Ref(block.completed).load());
    }
    Ref(block.inside).store(0);
    Ref(block.holderTid).store(0);
    return true;
  }
  if (const std::uint32_t last = Ref(block.holderTid).load(); last != 0) {
    // Counted once: the section's marks are then reset as after an
    // abandoned take, so that one fault is not counted again by every
    // holder after it.
    std::fprintf(stderr, "mutex stress: thread %u of %d took the mutex cleanly; thread %u (%s) never left\n",
                 Tid(), static_cast<int>(::getpid()), last,
                 ::access(("/proc/" + std::to_string(last)).c_str(), F_OK) == 0 ? "alive" : "gone");
    Count(block, kCleanTakeOfDead);
    Ref(block.inside).store(0);
    Ref(block.holderTid).store(0);
  }
  if (counter != accounted) {
    Count(block, kLostUpdate);
    Ref(block.landedByDead).store(counter - Ref(block.completed).load());
  }
  return true;
}

// CriticalSection runs with the mutex held: the slow read-modify-write, now
// and then a recursive take, then (unless the thread keeps holding) the
// release.
void CriticalSection(MutexStressBlock& block, kernel::KernelHandle mutex, std::mt19937& random, Leave leave) {
  if (Ref(block.inside).fetch_add(1) != 0) {
    std::fprintf(stderr, "mutex stress: thread %u of %d found thread %u inside\n", Tid(),
                 static_cast<int>(::getpid()), Ref(block.holderTid).load());
    Count(block, kSecondHolder);
  }
  Ref(block.holderTid).store(Tid());
  volatile std::uint32_t* counter = &block.counter;
  const std::uint32_t seen = *counter;
  const std::uint32_t roll = random() % 64u;
  if (roll == 0) {
    sched_yield();
  } else {
    for (std::uint32_t spin = 0; spin < roll * 4; ++spin) {
      if (*counter != seen) break;
    }
  }
  if (random() % 16u == 0) {
    if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired || !kernel::ReleaseNamedMutex(mutex)) {
      Count(block, kFailedTake);
    }
    Count(block, kRecursiveTakes);
  }
  if (*counter != seen) Count(block, kSecondHolder);
  *counter = seen + 1;
  Ref(block.completed).fetch_add(1);
  if (leave == Leave::KeepHolding) return;
  Ref(block.holderTid).store(0);
  Ref(block.inside).fetch_sub(1);
  if (!kernel::ReleaseNamedMutex(mutex)) Count(block, kFailedTake);
}

// ForkChild runs a child that takes the mutex a few times in its own right
// and leaves by _exit, now and then while it holds the mutex.
void ForkChild(MutexStressBlock& block, kernel::KernelHandle mutex, std::uint32_t seed,
               std::int64_t* waitStart) {
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    std::mt19937 random(seed);
    std::int64_t ownWait = 0;
    const int rounds = 1 + static_cast<int>(random() % 20u);
    for (int round = 0; round < rounds; ++round) {
      if (!Take(block, mutex, &ownWait)) ::_exit(1);
      const bool endHolding = round == rounds - 1 && random() % 4u == 0;
      CriticalSection(block, mutex, random, endHolding ? Leave::KeepHolding : Leave::Release);
      if (endHolding) {
        Count(block, kForkChildrenEndedHolding);
        ::_exit(0);
      }
    }
    ::_exit(0);
  }
  Count(block, kForkChildren);
  // The wait for the child counts as a wait: a child that hangs is a stall.
  Ref(*waitStart).store(NowNs());
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  Ref(*waitStart).store(0);
}

void RunThread(MutexStressBlock& block, kernel::KernelHandle mutex, MutexThreadSlot& slot, std::uint32_t seed,
               bool* endedHolding) {
  std::mt19937 random(seed);
  while (Ref(block.stop).load() == 0) {
    if (!Take(block, mutex, &slot.waitStartNs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (random() % 2000u == 0) {
      CriticalSection(block, mutex, random, Leave::KeepHolding);
      Count(block, kThreadsEndedHolding);
      *endedHolding = true;
      return;  // the thread ends holding the mutex
    }
    CriticalSection(block, mutex, random, Leave::Release);
    if (random() % 4000u == 0)
      ForkChild(block, mutex, static_cast<std::uint32_t>(random()), &slot.waitStartNs);
  }
}

}  // namespace

int RunMutexWorker(const MutexWorkerOptions& options) {
  if (options.instance >= kMutexWorkers || options.threads < 1 || options.threads > kMutexThreads) {
    std::fprintf(stderr, "mutex stress worker: bad instance or thread count\n");
    return 2;
  }
  const int fd = ::shm_open(options.blockName.c_str(), O_RDWR, 0);
  void* memory = fd >= 0
                     ? ::mmap(nullptr, sizeof(MutexStressBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
  if (fd >= 0) ::close(fd);
  if (memory == MAP_FAILED) {
    std::perror("mutex stress worker: the shared block");
    return 2;
  }
  auto& block = *static_cast<MutexStressBlock*>(memory);
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(options.mutexName.c_str());
  if (block.magic != kMutexBlockMagic || mutex == nullptr) {
    std::fprintf(stderr, "mutex stress worker: no block or no mutex\n");
    return 2;
  }
  MutexWorkerSlot& slot = block.workers[options.instance];
  // Each thread slot runs one thread at a time; one that ends holding the
  // mutex is followed by a new one.
  std::vector<std::thread> threads(static_cast<std::size_t>(options.threads));
  // 1 once a thread has ended holding the mutex and is to be followed.
  std::unique_ptr<std::atomic<int>[]> ended(new std::atomic<int>[threads.size()]);
  std::uint32_t seed = static_cast<std::uint32_t>(options.seed);
  auto start = [&](std::size_t t) {
    ended[t].store(0);
    threads[t] = std::thread([&block, &slot, &ended, mutex, t, threadSeed = seed++] {
      bool endedHolding = false;
      RunThread(block, mutex, slot.threads[t], threadSeed, &endedHolding);
      ended[t].store(endedHolding ? 1 : 2);
    });
  };
  for (std::size_t t = 0; t < threads.size(); ++t) start(t);
  while (Ref(block.stop).load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (std::size_t t = 0; t < threads.size(); ++t) {
      if (ended[t].load() == 1) {
        threads[t].join();
        start(t);
      }
    }
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  kernel::CloseKernelHandle(mutex);
  ::munmap(memory, sizeof(MutexStressBlock));
  return 0;
}

}  // namespace stress
