// Named objects shared by two processes: one mutex excludes both, one block
// holds the same bytes for both, a holder killed with the mutex leaves it to
// the next waiter, and once both have let go the next block is fresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/kernel.h"

namespace {

namespace platform = sidedrv::platform;
using platform::WaitOutcome;

long RunChild(const std::vector<std::string>& roleAndArgs) {
  std::string error;
  const long code = wintest::RunChild(roleAndArgs, &error);
  if (code == -1) ADD_FAILURE() << error;
  return code;
}

TEST(TwoProcessTest, MutexExcludesTheOtherProcess) {
  const std::string name = wintest::UniqueName("mutex");
  platform::KernelHandle mutex = platform::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(platform::WaitMutex(mutex), WaitOutcome::Acquired);
  EXPECT_EQ(RunChild({"probe-mutex", name}), 1) << "the child took a mutex this process holds";
  ASSERT_TRUE(platform::ReleaseNamedMutex(mutex));
  EXPECT_EQ(RunChild({"probe-mutex", name}), 0) << "the child could not take a free mutex";
  platform::CloseKernelHandle(mutex);
}

TEST(TwoProcessTest, KilledHolderLeavesTheMutexToTheWaiter) {
  const std::string name = wintest::UniqueName("mutex");
  platform::KernelHandle mutex = platform::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  wintest::Event ready(wintest::UniqueName("ready"));
  ASSERT_NE(ready.Handle(), nullptr);
  wintest::Child holder;
  std::string error;
  ASSERT_TRUE(holder.Start({"hold-mutex", name, ready.Name()}, &error)) << error;
  ASSERT_TRUE(holder.WaitFor(ready)) << "the child did not take the mutex";

  // A waiter blocks on the held mutex; killing the holder lets it through.
  WaitOutcome outcome = WaitOutcome::Failed;
  std::thread waiter([&] {
    outcome = platform::WaitMutex(mutex);
    if (outcome != WaitOutcome::Failed) platform::ReleaseNamedMutex(mutex);
  });
  ASSERT_TRUE(holder.Kill());
  waiter.join();
  EXPECT_EQ(outcome, WaitOutcome::Abandoned);
  EXPECT_EQ(platform::WaitMutex(mutex), WaitOutcome::Acquired);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex));
  platform::CloseKernelHandle(mutex);
}

TEST(TwoProcessTest, BothSeeOneBlockAndTheNextIsFresh) {
  const std::string name = wintest::UniqueName("block");
  constexpr std::uint32_t kSize = 70;
  {
    const platform::MappingResult mapping = platform::CreateNamedMapping(name.c_str(), kSize);
    ASSERT_NE(mapping.handle, nullptr);
    ASSERT_FALSE(mapping.alreadyExisted);
    auto* view = static_cast<std::uint8_t*>(platform::MapWholeView(mapping.handle));
    ASSERT_NE(view, nullptr);
    view[0] = 42;
    EXPECT_EQ(RunChild({"bump-block", name, std::to_string(kSize)}), 42)
        << "the child did not open this process's block";
    EXPECT_EQ(view[1], 43) << "the child's write is not seen here";
    platform::UnmapView(view);
    platform::CloseKernelHandle(mapping.handle);
  }
  // Both holders are gone (the child has ended, this process closed).
  EXPECT_EQ(RunChild({"bump-block", name, std::to_string(kSize)}), 100)
      << "a block that no process holds was found again";
}

}  // namespace
