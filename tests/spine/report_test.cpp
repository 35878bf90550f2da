// Reporting through the shell: levels, and what a module records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "common/submodule.h"
#include "hwl_host.h"

namespace {

// One call of the sink, with its strings copied so that they can be checked after the call has
// returned.
struct Line {
  std::int32_t level;
  std::string source;
  std::string text;
};

class ReportTest : public ::testing::Test {
 protected:
  // Static because the shell takes a plain function pointer; the context carries the address of
  // the fixture's lines.
  static void Sink(void* context, std::int32_t level, const char* source, const char* text) {
    static_cast<std::vector<Line>*>(context)->push_back({level, source, text});
  }
  void SetUp() override {
    // The shell's error count and last error outlive a single test, so they are cleared before
    // each one.
    HWL_reset();
    HWL_setSink(&Sink, &lines);
  }
  // The sink holds the address of lines and must be gone before the fixture is destroyed.
  void TearDown() override { HWL_setSink(nullptr, nullptr); }
  std::vector<Line> lines;
};

TEST_F(ReportTest, LevelIsTheSeverityAndOnlyFailuresAreRecorded) {
  struct Row {
    sidedrv::StatusCode status;
    std::int32_t level;
    bool recorded;
  };
  constexpr Row kRows[] = {
      {STATUS_SIDE_OK, 0, false},
      {WARN_NOT_READY, 1, false},
      {ERR_CMD_UNSUPPORTED, 3, true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.status);
    lines.clear();
    // A new module for each row, so the expected count is 0 or 1 and not a running total. The
    // warning row prints at level 1 but records nothing.
    sidedrv::CSubModule module;
    EXPECT_EQ(sidedrv::ReportStatus(&module, row.status, "MEZINI", "message"), row.status);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, row.level);
    EXPECT_EQ(lines[0].source, "MEZINI");
    EXPECT_EQ(lines[0].text, "message");
    EXPECT_EQ(module.ErrorCount(), row.recorded ? 1 : 0);
    EXPECT_EQ(module.LastError(), row.recorded ? row.status : 0);
  }
}

// Without a module the message is still printed and the status returned, but the shell's count
// stays at 0 as well.
TEST_F(ReportTest, NullModuleRecordsNothing) {
  EXPECT_EQ(sidedrv::ReportStatus(nullptr, ERR_NO_MEMORY, "MEZINI", "x"), ERR_NO_MEMORY);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(HWL_errorCount(), 0);
}

TEST_F(ReportTest, SetErrorKeepsTheLastFailureAndCounts) {
  sidedrv::CSubModule module;
  module.SetError(ERR_BAD_COMMAND);
  module.SetError(ERR_NULL_POINTER);
  EXPECT_EQ(module.ErrorCount(), 2);
  EXPECT_EQ(module.LastError(), ERR_NULL_POINTER);
  // One SetError updates both the module's record and the shell's.
  EXPECT_EQ(HWL_errorCount(), 2);
  EXPECT_EQ(HWL_lastError(), ERR_NULL_POINTER);
  EXPECT_TRUE(lines.empty()) << "recording prints nothing";
}

TEST(BaseModuleAccess, BeforeAttachNoCallIsMade) {
  sidedrv::CSubModule module;
  RegRequest request{};
  EXPECT_EQ(module.CallBase(REG_READ_INDIRECT, &request), ERR_NOT_ATTACHED);
}

}  // namespace
