// Taking the named mutex over: a waiter that handled signals all through its
// wait still takes over from a killed holder, and a forked child whose new
// thread reuses a parent thread's pointer is released when that thread ends
// holding it.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "child_process.h"
#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;
using kernel::WaitOutcome;

// Far longer than any take-over may take; only a wait that never ends
// reaches it.
constexpr auto kHangLimit = std::chrono::seconds(10);

// WaitOutcomeWithin runs `wait` on a thread and answers what it answered, or
// -1 if it had not returned by the limit (the thread is then left behind).
template <typename Wait>
int WaitOutcomeWithin(Wait&& wait) {
  auto outcome = std::make_shared<std::atomic<int>>(-1);
  std::thread waiter([outcome, wait] { outcome->store(static_cast<int>(wait())); });
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (outcome->load() < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (outcome->load() < 0) {
    waiter.detach();
    return -1;
  }
  waiter.join();
  return outcome->load();
}

std::atomic<int> alarmsHandled{0};
void CountAlarm(int) { alarmsHandled.fetch_add(1); }

struct TimerCase {
  const char* label;
  int intervalMs;
  int flags;  // of the handler: whether the kernel restarts interrupted calls
};

class SignalledWaiterTest : public NamedObjectTest, public ::testing::WithParamInterface<TimerCase> {};

// The waiting thread gets SIGALRM from an interval timer all through its
// wait (a host's tick, a runtime's timer); each one ends its futex sleep
// early. The take-over must come anyway, however short the interval.
TEST_P(SignalledWaiterTest, TakesOverFromAKilledHolder) {
  const TimerCase& row = GetParam();
  const std::string name = Unique("mutex");
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  ChildProcess holder([&](const Link& link) {
    if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired) return 1;
    if (!link.Send('h')) return 2;
    link.Expect('-');  // killed holding it
    return 3;
  });
  ASSERT_TRUE(holder.link().Expect('h'));

  struct sigaction handler {};
  handler.sa_handler = CountAlarm;
  handler.sa_flags = row.flags;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &handler, &previous), 0);
  // Only the waiting thread takes the signal.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
  itimerval timer{};
  timer.it_interval.tv_usec = row.intervalMs * 1000;
  timer.it_value = timer.it_interval;
  alarmsHandled = 0;
  std::atomic<int> alarmsBeforeKill{0};
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  std::thread killer([&] {
    // Long enough for several signals to reach the sleeping waiter first.
    std::this_thread::sleep_for(std::chrono::milliseconds(row.intervalMs * 4 + 20));
    alarmsBeforeKill = alarmsHandled.load();
    holder.Kill();
  });
  const int outcome = WaitOutcomeWithin([&] {
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    const WaitOutcome took = kernel::WaitMutex(mutex);
    pthread_sigmask(SIG_BLOCK, &unblock, nullptr);
    kernel::ReleaseNamedMutex(mutex);
    return took;
  });
  killer.join();
  timer = {};
  setitimer(ITIMER_REAL, &timer, nullptr);
  // A signal still pending reaches the counting handler, not the default.
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_GT(alarmsBeforeKill.load(), 0) << "the waiter handled no signal while the holder lived";
  ASSERT_NE(outcome, -1) << "a waiter that takes signals never took the mutex over";
  EXPECT_EQ(outcome, static_cast<int>(WaitOutcome::Abandoned));
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

INSTANTIATE_TEST_SUITE_P(Timers, SignalledWaiterTest,
                         ::testing::Values(TimerCase{"every_1ms", 1, 0},
                                           TimerCase{"every_5ms_restarting", 5, SA_RESTART},
                                           TimerCase{"every_15ms", 15, 0}),
                         [](const auto& row) { return std::string(row.param.label); });

using ForkedThreadTest = NamedObjectTest;

// What the forked child tells the test, in memory both see.
struct ChildReport {
  std::atomic<int> reusedPointer;  // the child's first thread has the parent thread's pointer
  std::atomic<int> secondSamePointer;
  std::atomic<int> secondTook;  // the next child thread's take returned
};

// A parent thread arms its thread-end release through the mutex and lives
// on across a fork. In the child, new threads get that thread's stack and so
// its thread pointer; one of them ends holding the mutex. Its hold must pass
// on as abandoned (the parent gets it), and the next child thread with the
// same pointer must wait for the mutex like any other thread.
TEST_F(ForkedThreadTest, ChildThreadThatEndsHoldingIsReleasedThoughItReusesAParentThread) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a multi-threaded process";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a multi-threaded process";
#endif
#endif
  const std::string name = Unique("mutex");
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  void* shared =
      mmap(nullptr, sizeof(ChildReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* report = new (shared) ChildReport{};
  std::atomic<bool> armed{false};
  std::atomic<bool> leave{false};
  pthread_t parentThread{};
  std::thread parentWorker([&] {
    parentThread = pthread_self();
    if (kernel::WaitMutex(mutex) == WaitOutcome::Acquired && kernel::ReleaseNamedMutex(mutex)) {
      armed = true;
    }
    while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!armed) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  ChildProcess child([&](const Link& link) {
    WaitOutcome first = WaitOutcome::Failed;
    std::thread ender([&] {
      report->reusedPointer = pthread_equal(pthread_self(), parentThread) != 0;
      first = kernel::WaitMutex(mutex);  // and ends holding it
    });
    ender.join();
    if (first != WaitOutcome::Acquired) return 1;
    if (!link.Send('e')) return 2;
    if (!link.Expect('p')) return 3;  // the parent took it over
    WaitOutcome second = WaitOutcome::Failed;
    std::thread next([&] {
      report->secondSamePointer = pthread_equal(pthread_self(), parentThread) != 0;
      if (!link.Send('w')) return;
      second = kernel::WaitMutex(mutex);
      report->secondTook = 1;
      if (second == WaitOutcome::Acquired) kernel::ReleaseNamedMutex(mutex);
    });
    next.join();
    return second == WaitOutcome::Acquired ? 0 : 4;
  });
  ASSERT_TRUE(child.link().Expect('e')) << "the child thread did not take the mutex";
  // The parent's taker holds what it got until told to let go.
  auto taken = std::make_shared<std::atomic<int>>(-1);
  auto letGo = std::make_shared<std::atomic<bool>>(false);
  auto released = std::make_shared<std::atomic<bool>>(false);
  std::thread taker([=] {
    taken->store(static_cast<int>(kernel::WaitMutex(mutex)));
    while (!letGo->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    released->store(kernel::ReleaseNamedMutex(mutex));
  });
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (taken->load() < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (taken->load() < 0) {
    taker.detach();
    leave = true;
    parentWorker.join();
    FAIL() << "the child thread's hold never passed on";
  }
  EXPECT_EQ(taken->load(), static_cast<int>(WaitOutcome::Abandoned));
  ASSERT_TRUE(child.link().Send('p'));
  EXPECT_TRUE(child.link().Expect('w'));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(report->secondTook.load(), 0) << "the next child thread took the mutex the parent holds";
  letGo->store(true);
  taker.join();
  EXPECT_TRUE(released->load());
  EXPECT_EQ(child.Wait(), 0) << "the next child thread did not get the mutex once it was free";
  leave = true;
  parentWorker.join();
  // The fault needs the reuse; glibc gives the child's threads the stacks
  // of the parent's other threads, so the child's threads had that pointer.
  EXPECT_EQ(report->reusedPointer.load(), 1) << "the child's thread had a pointer of its own";
  EXPECT_EQ(report->secondSamePointer.load(), 1) << "the next child thread had another pointer";
  munmap(shared, sizeof(ChildReport));
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

}  // namespace
}  // namespace platformtest
