// sidedrv/platform/posix/pause.cpp - the 1 ms pause.
//
// The pause ends on its deadline, 1 ms after it began on the monotonic
// clock, never before it and rarely more than a few microseconds after.
// A sleep alone wakes late by the machine's wake-up latency, so the pause
// sleeps to the deadline less a margin learnt from the lateness of recent
// sleeps (wake_margin.h), then waits out the rest reading the clock. The
// sleep is to an absolute time, so that a signal that interrupts it does not
// stretch it, and the thread's timer slack is lowered to 1 ns for it (the
// default slack of 50 us would let the kernel run every sleep late) and
// restored afterwards. The wait on the clock costs CPU time: the margin
// less the sleep's lateness, on average a few tens of microseconds, at most
// the margin's bound.
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/kernel.h"
#include "platform/posix/wake_margin.h"

namespace sidedrv::platform {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kPauseNanoseconds = 1000000;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

timespec AsTimespec(std::int64_t ns) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(ns / kNanosecondsPerSecond);
  at.tv_nsec = static_cast<long>(ns % kNanosecondsPerSecond);
  return at;
}

// CpuRelax: tells the processor that this is a wait loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void PauseOneMillisecond() {
  posix::WakeMargin& margin = posix::TheWakeMargin();
  const int previousSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const std::int64_t deadline = MonotonicNs() + kPauseNanoseconds;
  const std::int64_t wakeAt = deadline - margin.Current();
  const timespec sleepTo = AsTimespec(wakeAt);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &sleepTo, nullptr) == EINTR) {}
  std::int64_t now = MonotonicNs();
  margin.Record(now - wakeAt);
  while (now < deadline) {
    CpuRelax();
    now = MonotonicNs();
  }
  if (previousSlack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack), 0, 0, 0);
  NotifyPause(1);
}

}  // namespace sidedrv::platform
