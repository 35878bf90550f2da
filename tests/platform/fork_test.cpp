// A child made by fork() holds its parent's named objects in its own right:
// its views stay at their addresses, its mutex takes are its own (not the
// forking thread's), and its death hands a mutex it holds on as abandoned.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "child_process.h"
#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;
using kernel::WaitOutcome;
using ForkTest = NamedObjectTest;

constexpr std::uint32_t kBlockSize = 70;

TEST_F(ForkTest, ChildTakesTheMutexInItsOwnRightAndHandsItOnWhenKilled) {
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(Unique("mutex").c_str());
  const kernel::MappingResult mapping = kernel::CreateNamedMapping(Unique("fm").c_str(), kBlockSize);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(mapping.handle, nullptr);
  auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(mapping.handle));
  ASSERT_NE(block, nullptr);
  block[0] = 0x5A;
  ASSERT_EQ(kernel::WaitMutex(mutex), WaitOutcome::Acquired);  // held across the fork

  ChildProcess child([&](const Link& link) {
    if (block[0] != 0x5A) return 1;  // the view, at the parent's address
    block[1] = 0xC3;
    if (kernel::ReleaseNamedMutex(mutex)) return 2;  // the parent's take
    if (!link.Send('w')) return 3;
    if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired) return 4;
    block[2] = 1;
    if (!link.Send('t')) return 5;
    link.Expect('-');  // killed holding it
    return 6;
  });
  ASSERT_TRUE(child.link().Expect('w'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(block[2], 0) << "the child took the mutex that the parent holds";
  EXPECT_EQ(block[1], 0xC3) << "the child's view is of the same block";
  EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
  ASSERT_TRUE(child.link().Expect('t'));
  EXPECT_EQ(block[2], 1);
  child.Kill();

  std::atomic<int> outcome{-1};
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    const WaitOutcome took = kernel::WaitMutex(mutex);
    released = kernel::ReleaseNamedMutex(mutex);
    outcome = static_cast<int>(took);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (outcome < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (outcome < 0) {
    waiter.detach();
    FAIL() << "the killed child's take never passed on";
  }
  waiter.join();
  EXPECT_EQ(outcome, static_cast<int>(WaitOutcome::Abandoned));
  EXPECT_TRUE(released);
  EXPECT_TRUE(kernel::UnmapView(block));
  EXPECT_TRUE(kernel::CloseKernelHandle(mapping.handle));
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

}  // namespace
}  // namespace platformtest
