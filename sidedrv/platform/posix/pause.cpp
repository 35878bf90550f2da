// sidedrv/platform/posix/pause.cpp - the 1 ms pause.
//
// The pause sleeps to an absolute deadline on the monotonic clock, so that a
// signal that interrupts it does not stretch it, and lowers the thread's
// timer slack to 1 ns for the sleep: the default slack of 50 us would let the
// kernel run every pause late.
#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "../kernel.h"

namespace sidedrv::platform {
namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;
constexpr long kPauseNanoseconds = 1000000L;

}  // namespace

void PauseOneMillisecond() {
  const int previousSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kPauseNanoseconds;
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_nsec -= kNanosecondsPerSecond;
    ++deadline.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  if (previousSlack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack), 0, 0, 0);
  NotifyPause(1);
}

}  // namespace sidedrv::platform
