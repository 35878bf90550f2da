// The 1 ms pause tells the pause observer of each pause, and no one once the
// observer is removed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/kernel.h"

namespace {

namespace platform = sidedrv::platform;

void Record(void* context, std::uint32_t milliseconds) {
  static_cast<std::vector<std::uint32_t>*>(context)->push_back(milliseconds);
}

TEST(PauseTest, ObserverSeesEachPause) {
  std::vector<std::uint32_t> seen;
  platform::SetPauseObserver(Record, &seen);
  platform::PauseOneMillisecond();
  platform::PauseOneMillisecond();
  platform::SetPauseObserver(nullptr, nullptr);
  platform::PauseOneMillisecond();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 1}));
}

}  // namespace
