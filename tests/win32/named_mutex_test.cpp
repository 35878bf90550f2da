// The Win32 named mutex behaves as the driver relies on: one object per
// name, owned by a thread, re-entrant for its owner, excluding every other
// thread, and taken over when its owner ends holding it.
#include <gtest/gtest.h>

#include <thread>

#include "child_process.h"
#include "platform/kernel.h"

namespace {

namespace platform = sidedrv::platform;
using platform::WaitOutcome;

// Probe answers, from another thread, whether that thread could take the
// mutex at once (and gives it back if so).
bool OtherThreadCanTake(platform::KernelHandle mutex) {
  bool taken = false;
  std::thread probe([&] {
    taken = WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
    if (taken) ReleaseMutex(mutex);
  });
  probe.join();
  return taken;
}

class NamedMutexTest : public testing::Test {
 protected:
  void SetUp() override {
    name_ = wintest::UniqueName("mutex");
    first_ = platform::CreateNamedMutex(name_.c_str());
    second_ = platform::CreateNamedMutex(name_.c_str());
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
  }
  void TearDown() override {
    if (first_ != nullptr) platform::CloseKernelHandle(first_);
    if (second_ != nullptr) platform::CloseKernelHandle(second_);
  }

  std::string name_;
  platform::KernelHandle first_ = nullptr;
  platform::KernelHandle second_ = nullptr;
};

TEST_F(NamedMutexTest, TwoHandlesOfOneNameAreOneMutex) {
  EXPECT_NE(first_, second_);
  ASSERT_EQ(platform::WaitMutex(first_), WaitOutcome::Acquired);
  EXPECT_FALSE(OtherThreadCanTake(second_));
  ASSERT_TRUE(platform::ReleaseNamedMutex(first_));
  EXPECT_TRUE(OtherThreadCanTake(second_));
}

TEST_F(NamedMutexTest, OwnerRetakesAndNeedsOneReleasePerTake) {
  ASSERT_EQ(platform::WaitMutex(first_), WaitOutcome::Acquired);
  ASSERT_EQ(platform::WaitMutex(second_), WaitOutcome::Acquired);
  ASSERT_TRUE(platform::ReleaseNamedMutex(first_));
  EXPECT_FALSE(OtherThreadCanTake(first_));
  ASSERT_TRUE(platform::ReleaseNamedMutex(second_));
  EXPECT_TRUE(OtherThreadCanTake(first_));
  EXPECT_FALSE(platform::ReleaseNamedMutex(first_)) << "released more often than taken";
}

TEST_F(NamedMutexTest, OnlyTheOwnerReleases) {
  ASSERT_EQ(platform::WaitMutex(first_), WaitOutcome::Acquired);
  bool releasedByOther = true;
  std::thread other([&] { releasedByOther = platform::ReleaseNamedMutex(second_); });
  other.join();
  EXPECT_FALSE(releasedByOther);
  EXPECT_TRUE(platform::ReleaseNamedMutex(first_));
}

TEST_F(NamedMutexTest, MutexOfAnEndedThreadIsTakenOver) {
  std::thread holder([&] { EXPECT_EQ(platform::WaitMutex(second_), WaitOutcome::Acquired); });
  holder.join();
  EXPECT_EQ(platform::WaitMutex(first_), WaitOutcome::Abandoned);
  EXPECT_FALSE(OtherThreadCanTake(first_)) << "the new owner holds it after the take-over";
  ASSERT_TRUE(platform::ReleaseNamedMutex(first_));
  EXPECT_EQ(platform::WaitMutex(first_), WaitOutcome::Acquired);
  EXPECT_TRUE(platform::ReleaseNamedMutex(first_));
}

TEST(NamedMutexNullTest, NullHandleFailsEveryCall) {
  EXPECT_EQ(platform::WaitMutex(nullptr), WaitOutcome::Failed);
  EXPECT_FALSE(platform::ReleaseNamedMutex(nullptr));
  EXPECT_FALSE(platform::CloseKernelHandle(nullptr));
}

}  // namespace
