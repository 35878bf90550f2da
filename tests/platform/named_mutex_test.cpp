// The named mutex: owned by one thread, taken again by its owner, and never
// held by two threads at once, in one process or in several.
#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;
using kernel::WaitOutcome;

using NamedMutexTest = NamedObjectTest;

TEST_F(NamedMutexTest, OwnerTakesItAgainAndOthersWaitForItsLastRelease) {
  const std::string name = Unique("mutex");
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  for (int take = 0; take < 3; ++take) {
    ASSERT_EQ(kernel::WaitMutex(mutex), WaitOutcome::Acquired) << "take " << take;
  }

  std::atomic<bool> otherOwns{false};
  std::atomic<bool> otherReleased{false};
  std::atomic<bool> strayReleaseRefused{false};
  std::thread other([&] {
    kernel::KernelHandle own = kernel::CreateNamedMutex(name.c_str());
    strayReleaseRefused = !kernel::ReleaseNamedMutex(own);  // not the owner yet
    if (kernel::WaitMutex(own) == WaitOutcome::Acquired) otherOwns = true;
    otherReleased = kernel::ReleaseNamedMutex(own);
    kernel::CloseKernelHandle(own);
  });
  EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
  EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
  // Give the other thread every chance to get in while one take is left.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherOwns) << "the owner still holds one take";
  EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
  other.join();
  EXPECT_TRUE(strayReleaseRefused) << "only the owner releases";
  EXPECT_TRUE(otherOwns);
  EXPECT_TRUE(otherReleased);
  EXPECT_FALSE(kernel::ReleaseNamedMutex(mutex)) << "no take left to release";
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

// Ownership belongs to the mutex, not to the handle it was taken through:
// its owner may release through any handle of it, and no other thread
// through any.
TEST_F(NamedMutexTest, OwnerReleasesThroughAnyHandleOfIt) {
  const std::string name = Unique("mutex");
  kernel::KernelHandle first = kernel::CreateNamedMutex(name.c_str());
  kernel::KernelHandle second = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  ASSERT_EQ(kernel::WaitMutex(first), WaitOutcome::Acquired);
  ASSERT_EQ(kernel::WaitMutex(second), WaitOutcome::Acquired);

  bool strayReleased = true;
  std::thread stray(
      [&] { strayReleased = kernel::ReleaseNamedMutex(first) || kernel::ReleaseNamedMutex(second); });
  stray.join();
  EXPECT_FALSE(strayReleased) << "only the owner releases, through whichever handle";

  EXPECT_TRUE(kernel::ReleaseNamedMutex(second));
  EXPECT_TRUE(kernel::ReleaseNamedMutex(second)) << "the take through the first handle";
  EXPECT_FALSE(kernel::ReleaseNamedMutex(first)) << "no take left";
  WaitOutcome otherTook = WaitOutcome::Failed;
  bool otherReleased = false;
  std::thread other([&] {
    otherTook = kernel::WaitMutex(first);
    otherReleased = kernel::ReleaseNamedMutex(first);
  });
  other.join();
  EXPECT_EQ(otherTook, WaitOutcome::Acquired);
  EXPECT_TRUE(otherReleased);
  EXPECT_TRUE(kernel::CloseKernelHandle(first));
  EXPECT_TRUE(kernel::CloseKernelHandle(second));
}

// A thread that ends while it holds the mutex leaves no hold to the threads
// that come after it, though a later thread often gets the same pthread_t:
// its release is refused before it reaches the mutex, and its wait takes
// the mutex over.
TEST_F(NamedMutexTest, ThreadThatEndsHoldingLeavesNoHoldToALaterThread) {
  const std::string name = Unique("mutex");
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  WaitOutcome ownerTook = WaitOutcome::Failed;
  std::thread owner([&] { ownerTook = kernel::WaitMutex(mutex); });
  owner.join();
  ASSERT_EQ(ownerTook, WaitOutcome::Acquired);

  bool strayReleased = true;
  WaitOutcome took = WaitOutcome::Failed;
  bool released = false;
  bool releasedAgain = true;
  std::thread later([&] {
    strayReleased = kernel::ReleaseNamedMutex(mutex);
    took = kernel::WaitMutex(mutex);
    released = kernel::ReleaseNamedMutex(mutex);
    releasedAgain = kernel::ReleaseNamedMutex(mutex);
  });
  later.join();
  EXPECT_FALSE(strayReleased) << "the later thread does not own the mutex";
  EXPECT_EQ(took, WaitOutcome::Abandoned);
  EXPECT_TRUE(released);
  EXPECT_FALSE(releasedAgain) << "it took the mutex once";
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

// Shared is what the critical sections record: how many are inside, how
// often one found another inside, and a count that only an excluded
// read-modify-write keeps exact.
struct Shared {
  std::atomic<int> inside;
  std::atomic<int> overlaps;
  std::int64_t counter;
};

void CriticalSection(Shared& shared, int round) {
  if (shared.inside.fetch_add(1) != 0) shared.overlaps.fetch_add(1);
  const std::int64_t seen = shared.counter;
  if (round % 16 == 0) sched_yield();
  shared.counter = seen + 1;
  shared.inside.fetch_sub(1);
}

TEST_F(NamedMutexTest, ExcludesOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  const std::string name = Unique("mutex");
  Shared shared{};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
      if (mutex == nullptr) {
        failures.fetch_add(1);
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired) failures.fetch_add(1);
        CriticalSection(shared, round);
        if (!kernel::ReleaseNamedMutex(mutex)) failures.fetch_add(1);
      }
      kernel::CloseKernelHandle(mutex);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared.overlaps.load(), 0) << "two threads were inside at once";
  EXPECT_EQ(shared.counter, std::int64_t{kThreads} * kRounds);
}

TEST_F(NamedMutexTest, ExcludesOtherProcesses) {
  constexpr int kProcesses = 3;
  constexpr int kRounds = 1000;
  const std::string name = Unique("mutex");
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) Shared{};

  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([&](const Link& link) {
      kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
      if (mutex == nullptr) return 1;
      if (!link.Send('r') || !link.Expect('g')) return 2;
      for (int round = 0; round < kRounds; ++round) {
        if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired) return 3;
        CriticalSection(*shared, round);
        if (!kernel::ReleaseNamedMutex(mutex)) return 4;
      }
      return kernel::CloseKernelHandle(mutex) ? 0 : 5;
    }));
  }
  for (auto& child : children) ASSERT_TRUE(child->link().Expect('r'));
  for (auto& child : children) ASSERT_TRUE(child->link().Send('g'));
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(shared->overlaps.load(), 0) << "two processes were inside at once";
  EXPECT_EQ(shared->counter, std::int64_t{kProcesses} * kRounds);
  ::munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace platformtest
