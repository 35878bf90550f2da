// The interleaving check of the stress run must catch interleaved register
// sequences, and must not mistake a command cut off by a kill for one.
#include "sequence_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace stress {
namespace {

// One log and the exact number of violations it must give; `what` names the case when an
// expectation fails.
struct Case {
  const char* what;
  std::vector<RequestMark> log;
  std::uint64_t violations;
};

// {instance, thread, command, request}
const Case kCases[] = {
    {"whole sequences one after another",
     {{1, 0, 1, 0}, {1, 0, 1, 1}, {2, 0, 7, 0}, {2, 0, 7, 1}, {2, 0, 7, 2}, {1, 0, 2, 0}},
     0},
    {"a command cut off by a kill, then another",
     {{1, 0, 1, 0}, {1, 0, 1, 1}, {2, 1, 3, 0}, {2, 1, 3, 1}},
     0},
    {"a command resumes after another began", {{1, 0, 1, 0}, {2, 0, 1, 0}, {1, 0, 1, 1}}, 1},
    {"two threads of one process alternate", {{1, 0, 5, 0}, {1, 1, 5, 0}, {1, 0, 5, 1}, {1, 1, 5, 1}}, 2},
    {"a request number skips within a command", {{1, 0, 1, 0}, {1, 0, 1, 2}}, 1},
    {"the log starts in the middle of a command", {{3, 0, 1, 2}, {4, 0, 1, 0}}, 1},
};

// The counts are exact: with two threads alternating, both marks numbered 1 follow a mark of the
// other thread, which gives 2, while both beginnings at 0 pass. Every case gets its own checker,
// because the previous mark and the counts carry over between calls of Feed.
TEST(SequenceCheck, FindsExactlyTheInterleavedRequests) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SequenceCheck check;
    for (const RequestMark& mark : c.log) check.Feed(mark);
    EXPECT_EQ(check.Violations(), c.violations);
    EXPECT_EQ(check.Requests(), c.log.size());
  }
}

TEST(SequenceCheck, WrappedRequestNumberContinuesTheCommand) {
  SequenceCheck check;
  check.Feed({1, 0, 1, 0});
  // n = 256 is fed as 0 right after 255, which must count as the next number and not as a new or
  // broken command.
  for (std::uint32_t n = 1; n < 300; ++n) check.Feed({1, 0, 1, n & 0xFFu});
  EXPECT_EQ(check.Violations(), 0u) << "a long command (a polling wait) is one sequence";
}

TEST(SequenceCheck, MarksRoundTripThroughTheLogWordOfTheirLap) {
  // Instance and command have the top bit of their 16 and 24 bits set, so a field cut short would
  // not come back equal.
  const RequestMark mark{0xBEEF, 7, 0xABCDEF, 0x42};
  RequestMark back;
  ASSERT_TRUE(DecodeMark(EncodeMark(mark, 5), 5, &back));
  EXPECT_EQ(back.instance, mark.instance);
  EXPECT_EQ(back.thread, mark.thread);
  EXPECT_EQ(back.command, mark.command);
  EXPECT_EQ(back.request, mark.request);
  EXPECT_FALSE(DecodeMark(EncodeMark(mark, 4), 5, &back)) << "a slot of the previous lap";
  // Lap 0 matches the lap bits of an empty word, so only the valid bit can reject it.
  EXPECT_FALSE(DecodeMark(0, 0, &back)) << "a slot never written";
}

}  // namespace
}  // namespace stress
