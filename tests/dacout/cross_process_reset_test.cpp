// The first-use reset across processes: whichever process queries first
// resets the DAC block for all of them and stores its FIFO measurement.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "caps_probe.h"

namespace dactest {
namespace {

// QueryCapsInChild: a child process sets up service `name` on its own board
// of `config`, queries its availability once and reports what it saw. False
// if the child did not report and end normally.
bool QueryCapsInChild(const std::string& name, const emu::BoardConfig& config, CapsOutcome* outcome) {
  int report[2];
  if (pipe(report) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(report[0]);
    testsupport::AttachedModule env(config);
    const bool ready = env.CreateData(nullptr, {}) == 0xFFFF && env.Attach() == SIDE_OK &&
                       env.Module().NameServices({{name, env.ServiceIndex()}}) == SIDE_OK;
    const CapsOutcome seen = ready ? QueryCaps(env) : CapsOutcome{};
    const bool sent = write(report[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    _exit(ready && sent ? 0 : 1);
  }
  close(report[1]);
  const bool received = read(report[0], outcome, sizeof *outcome) == static_cast<ssize_t>(sizeof *outcome);
  close(report[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DacSharedResetAcrossProcesses, AProcessThatComesSecondSkipsTheReset) {
  auto parent = NamedModule();
  ASSERT_EQ(QueryCaps(*parent).writes, kResetWrites);

  CapsOutcome child;
  ASSERT_TRUE(QueryCapsInChild(parent->ServiceName(), BoardAt(), &child));
  EXPECT_EQ(child.available, 1u);
  EXPECT_EQ(child.attribute, 0x1415u);
  EXPECT_EQ(child.writes, 0u) << "the child found the reset done";
  EXPECT_EQ(child.fifoReads, 0u);
}

TEST(DacSharedResetAcrossProcesses, AProcessThatComesFirstResetsForEveryoneAndStoresItsFifoSize) {
  auto parent = NamedModule();  // holds the shared block, not yet queried
  emu::BoardConfig childBoard = BoardAt();
  childBoard.fifoWidthBits = 16;
  childBoard.fifoDepth = 64;

  CapsOutcome child;
  ASSERT_TRUE(QueryCapsInChild(parent->ServiceName(), childBoard, &child));
  EXPECT_EQ(child.available, 1u);
  EXPECT_EQ(child.writes, kResetWrites);
  EXPECT_EQ(child.fifoReads, 2u);

  EXPECT_EQ(SharedWord(*parent, DACREC_INITDONE), 1u);
  EXPECT_EQ(SharedWord(*parent, DACREC_FIFOSIZE), 128u) << "the child's measurement";
  const CapsOutcome after = QueryCaps(*parent);
  EXPECT_EQ(after.available, 1u);
  EXPECT_EQ(after.writes, 0u);
  EXPECT_EQ(after.fifoReads, 0u);
  EXPECT_EQ(SharedWord(*parent, DACREC_FIFOSIZE), 128u);
}

}  // namespace
}  // namespace dactest
