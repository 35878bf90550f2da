// The 1 ms pause: never shorter, not even when signals interrupt it, and it
// leaves the thread's timer slack as it found it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;
using std::chrono::steady_clock;

constexpr int kPauses = 20;

// The clock is read on both sides of the call, so delays on a busy machine can only lengthen the
// measured span and never fail the check. There is no upper limit.
void ExpectEveryPauseAtLeastOneMillisecond() {
  for (int i = 0; i < kPauses; ++i) {
    const steady_clock::time_point start = steady_clock::now();
    kernel::PauseOneMillisecond();
    EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(1)) << "pause " << i;
  }
}

TEST(PauseTest, LastsAtLeastOneMillisecond) { ExpectEveryPauseAtLeastOneMillisecond(); }

// An empty handler is needed because a signal set to SIG_IGN would be discarded without
// interrupting the sleep.
void IgnoreAlarm(int) {}

TEST(PauseTest, LastsAtLeastOneMillisecondWhenSignalsInterruptIt) {
  struct sigaction action {};
  action.sa_handler = IgnoreAlarm;  // no SA_RESTART: the sleep sees EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  // First expiry and interval are both 100 microseconds, so about ten alarms fall due within a
  // single 1 ms pause.
  const itimerval every100us{{0, 100}, {0, 100}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every100us, nullptr), 0);
  ExpectEveryPauseAtLeastOneMillisecond();
  // A zero it_value disarms the timer. This comes before the old action is put back, since a later
  // SIGALRM under the default action would end the process.
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
}

struct Observed {
  int calls = 0;
  std::uint32_t milliseconds = 0;
};

TEST(PauseTest, TellsTheObserverAndRestoresTheTimerSlack) {
  // An unusual slack in nanoseconds, so that a pause putting back a fixed default instead of the
  // value it found would show. Slack belongs to the thread, hence everything here runs on one.
  constexpr unsigned long kSlack = 123457;
  const int original = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ASSERT_EQ(::prctl(PR_SET_TIMERSLACK, kSlack, 0, 0, 0), 0);
  Observed observed;
  kernel::SetPauseObserver(
      [](void* context, std::uint32_t milliseconds) {
        auto* seen = static_cast<Observed*>(context);
        ++seen->calls;
        seen->milliseconds = milliseconds;
      },
      &observed);
  kernel::PauseOneMillisecond();
  kernel::SetPauseObserver(nullptr, nullptr);
  EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), static_cast<int>(kSlack));
  EXPECT_EQ(observed.calls, 1);
  EXPECT_EQ(observed.milliseconds, 1u);
  ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(original), 0, 0, 0);
}

// A call of the observer that stays inside until it is let go.
struct HeldCall {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> left{false};
};

// Setting `left` is the last step, so whoever reads it as true knows the callback had finished its
// work with the context.
void HoldInside(void* context, std::uint32_t) {
  auto* call = static_cast<HeldCall*>(context);
  call->entered = true;
  while (!call->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  call->left = true;
}

TEST(PauseTest, RemovingTheObserverReturnsOnlyOnceNoThreadIsInsideIt) {
  HeldCall call;
  kernel::SetPauseObserver(HoldInside, &call);
  std::thread pausing([] { kernel::PauseOneMillisecond(); });
  const steady_clock::time_point giveUp = steady_clock::now() + std::chrono::seconds(10);
  while (!call.entered && steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_TRUE(call.entered) << "the pause never reached the observer";
  std::atomic<bool> leftWhenRemoved{false};
  // The removal needs its own thread: it is expected to block until `release` is set, which the
  // test thread does below.
  std::thread removing([&] {
    kernel::SetPauseObserver(nullptr, nullptr);
    // Sampled right after the removal returns; a removal that came back early would store false
    // here while the call is still held.
    leftWhenRemoved = call.left.load();
  });
  // Time for a removal that does not wait to return while the call is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  call.release = true;
  removing.join();
  pausing.join();
  EXPECT_TRUE(leftWhenRemoved) << "the removal returned while a thread was inside the observer";
}

TEST(PauseTest, AnObserverMayRemoveItself) {
  int calls = 0;
  kernel::SetPauseObserver(
      [](void* context, std::uint32_t) {
        ++*static_cast<int*>(context);
        // Called from inside the observer, so a removal that also waited for its own thread would
        // hang. The second pause must then leave the count at 1.
        kernel::SetPauseObserver(nullptr, nullptr);
      },
      &calls);
  kernel::PauseOneMillisecond();
  kernel::PauseOneMillisecond();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platformtest
