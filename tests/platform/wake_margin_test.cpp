// The margin by which a pause stops sleeping early: the 99th percentile of
// the recent lateness, within 0 and its bound, the bound until enough is
// known.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/wake_margin.h"

namespace platformtest {
namespace {

using sidedrv::platform::posix::WakeMargin;

constexpr std::int64_t kUs = 1000;

// One row: the runs are recorded in order, oldest first, and `margin` is the expected answer in
// nanoseconds.
struct Case {
  std::string name;
  // Lateness is signed because a sleep may wake early; -40 microseconds is recorded as -40000.
  std::vector<std::pair<std::uint32_t, std::int64_t>> runs;  // (sleeps, lateness)
  std::uint32_t margin;
};

TEST(WakeMargin, IsTheRecentNinetyNinthPercentileWithinItsBounds) {
  const std::uint32_t bound = WakeMargin::kBoundNs;
  const std::uint32_t window = WakeMargin::kWindow;
  const std::uint32_t every = WakeMargin::kEvery;
  // The rows sit on both sides of each limit. One sleep short of `every` still answers the bound,
  // and the full round answers 10000. In a full window one sleep of 900 microseconds leaves the
  // answer at 20000, while two of 250 raise it to 250000.
  const Case cases[] = {
      {"nothing known yet", {}, bound},
      {"fewer sleeps than one round", {{every - 1, 10 * kUs}}, bound},
      {"one round", {{every, 10 * kUs}}, 10 * kUs},
      {"one late sleep in a full window is below the percentile",
       {{window - 1, 20 * kUs}, {1, 900 * kUs}},
       20 * kUs},
      {"two late sleeps in a full window are not", {{window - 2, 20 * kUs}, {2, 250 * kUs}}, 250 * kUs},
      {"lateness beyond the bound counts as the bound", {{window - 2, 20 * kUs}, {2, 5000 * kUs}}, bound},
      {"early wakes count as on time", {{window, -40 * kUs}}, 0},
      {"sleeps older than the window are forgotten", {{window, 200 * kUs}, {window, 15 * kUs}}, 15 * kUs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new object, since recorded sleeps would otherwise carry over into the next
    // row's percentile.
    auto margin = std::make_unique<WakeMargin>();
    for (const auto& [sleeps, lateness] : c.runs) {
      for (std::uint32_t i = 0; i < sleeps; ++i) margin->Record(lateness);
    }
    EXPECT_EQ(margin->Current(), c.margin);
  }
}

}  // namespace
}  // namespace platformtest
