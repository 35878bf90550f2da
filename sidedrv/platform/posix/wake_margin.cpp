#include "platform/posix/wake_margin.h"

#include <algorithm>

namespace sidedrv::platform::posix {

void WakeMargin::Record(std::int64_t latenessNs) {
  const auto lateness =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(latenessNs, 0, std::int64_t{kBoundNs}));
  const std::uint32_t at = recorded_.fetch_add(1, std::memory_order_relaxed);
  samples_[at % kWindow].store(lateness, std::memory_order_relaxed);
  const std::uint64_t count = std::uint64_t{at} + 1;
  if (count % kEvery != 0) return;
  const auto known = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kWindow));
  std::uint32_t copy[kWindow];
  for (std::uint32_t i = 0; i < known; ++i) copy[i] = samples_[i].load(std::memory_order_relaxed);
  // The smallest sample that at least 99 % of the samples do not exceed.
  const std::uint32_t rank = (known * 99 + 99) / 100 - 1;
  std::nth_element(copy, copy + rank, copy + known);
  margin_.store(copy[rank], std::memory_order_relaxed);
}

namespace {
// Constant-initialised and with nothing to destroy, so a pause may run at
// any time of the driver's life, its unloading included.
constinit WakeMargin theWakeMargin;
}  // namespace

WakeMargin& TheWakeMargin() { return theWakeMargin; }

}  // namespace sidedrv::platform::posix
