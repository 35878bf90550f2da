// sidedrv/platform/posix/wake_margin.h - how early a pause must stop
// sleeping so that it wakes before its deadline.
//
// A sleep to an absolute deadline wakes late by the machine's wake-up
// latency (tens of microseconds on a loaded or virtual machine, now and then
// much more). The pause therefore sleeps to its deadline less a margin and
// waits out the rest on the clock. The margin is the 99th percentile of the
// lateness of the recent sleeps of the process (the last kWindow), bounded
// by kBoundNs so that a rare long delay costs at most that much waiting on
// the clock; until the first kEvery sleeps are known it is the bound.
#ifndef SIDEDRV_PLATFORM_POSIX_WAKE_MARGIN_H
#define SIDEDRV_PLATFORM_POSIX_WAKE_MARGIN_H

#include <atomic>
#include <cstdint>

namespace sidedrv::platform::posix {

class WakeMargin {
 public:
  static constexpr std::uint32_t kBoundNs = 300000;
  static constexpr std::uint32_t kWindow = 128;
  // The margin is worked out again after every kEvery sleeps.
  static constexpr std::uint32_t kEvery = 16;

  // Current: the margin in nanoseconds, 0 .. kBoundNs.
  std::uint32_t Current() const { return margin_.load(std::memory_order_relaxed); }
  // Record: one sleep woke `latenessNs` after the time it slept to
  // (negative: early, counted as 0; beyond the bound: counted as the bound).
  // Safe to call from any number of threads at once.
  void Record(std::int64_t latenessNs);

 private:
  std::atomic<std::uint32_t> samples_[kWindow] = {};
  std::atomic<std::uint32_t> recorded_{0};
  std::atomic<std::uint32_t> margin_{kBoundNs};
};

// TheWakeMargin: the process's margin, shared by every thread's pauses.
WakeMargin& TheWakeMargin();

}  // namespace sidedrv::platform::posix

#endif  // SIDEDRV_PLATFORM_POSIX_WAKE_MARGIN_H
