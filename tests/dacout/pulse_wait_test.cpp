// DACCMD_PULSE_WAIT gives up when the busy bit never clears.
#include <gtest/gtest.h>

#include <vector>

#include "dac_env.h"

namespace dactest {
namespace {

TEST(DacPulseWait, BusyBitThatNeverClearsEndsInATimeoutWithNoWriteAfterThePolls) {
  emu::BoardConfig config = BoardAt();
  config.busyPolls = emu::kBusyForever;
  // The record goes through StartedModule to CreateData, so the timeout setting is in place before
  // the service is named and queried.
  auto env = StartedModule({host::MakeRecord("pulsetimeout", "20")}, config);
  emu::Board& board = env->Board();
  // Bit 6 is preset so that the pulse shows itself as a read-modify-write: 0x40 becomes 0x41 and
  // then 0x40 again, with only bit 0 moving.
  board.SetIndirect(0, 9, 0x40);

  EXPECT_EQ(env->Command(DACCMD_PULSE_WAIT, nullptr), ERR_WAIT_TIMEOUT);

  const std::vector<Row> trace = ToRows(board.Trace());
  // This must stop the test, because the next statement takes three rows from the start of the
  // trace.
  ASSERT_GE(trace.size(), 4u) << "the pulse and at least one poll";
  const std::vector<Row> pulse(trace.begin(), trace.begin() + 3);
  EXPECT_EQ(pulse, (std::vector<Row>{Read(0, 9, 0x40), Write(0, 9, 0x41), Write(0, 9, 0x40)}));
  // The number of polls is left open; every row after the pulse must be the same busy read, so a
  // late write fails here.
  for (std::size_t i = 3; i < trace.size(); ++i) {
    ASSERT_EQ(trace[i], ReadDirect(kDac, 0, 0x1000)) << "entry " << i << " is a busy poll";
  }
  EXPECT_EQ(board.Indirect(0, 9), 0x40u) << "the pulse ended before the polls";
}

}  // namespace
}  // namespace dactest
