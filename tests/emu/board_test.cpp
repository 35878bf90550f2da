// The board model behind the register requests: chip port, busy polls,
// sample sink, faults and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emu/board.h"

namespace {

// Drives a default-configured board through BaseEntry, the callback that register requests go
// through, and inspects the outcome with the board's own accessors. GoogleTest builds a new
// fixture for each test, so no registers, faults or samples carry over.
class BoardTest : public ::testing::Test {
 protected:
  std::int32_t Request(std::uint32_t op, std::int32_t block, std::uint32_t reg, std::uint32_t value = 0,
                       std::uint32_t* answer = nullptr) {
    RegRequest request{};
    request.serviceIndex = 1;
    request.block = block;
    request.reg = reg;
    request.value = value;
    const std::int32_t result = emu::Board::BaseEntry(board.BaseObject(), 0, op, &request);
    // The value field doubles as input and answer: a read leaves what it found there. It is copied
    // out whatever the result was, so a caller that cares about failure must check the result too.
    if (answer != nullptr) *answer = request.value;
    return result;
  }
  std::int32_t BlockWrite(std::int32_t block, std::uint32_t reg, const std::vector<std::uint8_t>& bytes) {
    RegRequest request{};
    request.block = block;
    request.reg = reg;
    request.buffer = bytes.data();
    request.size = static_cast<std::uint32_t>(bytes.size());
    return emu::Board::BaseEntry(board.BaseObject(), 0, REG_WRITE_BLOCK, &request);
  }
  // Reads register 0 of the DAC block directly. While the board is busy a read is not neutral: it
  // uses up one of the configured busy polls.
  std::uint32_t StatusRead() {
    std::uint32_t value = 0;
    Request(REG_READ_DIRECT, dac, 0, 0, &value);
    return value;
  }

  emu::Board board;
  // Taken from a default configuration, which matches the default-constructed board above. A test
  // that needs other settings builds its own board.
  const std::int32_t dac = emu::BoardConfig{}.dacBlock;
};

// The command word holds the chip address in its high byte and the data in its low byte, so 0x0581
// puts 0x81 in chip register 0x05. Asking for a read takes two requests: the command 0x8500, then
// a read of the read-back register, where 0x81 appears shifted up as 0x8100.
TEST_F(BoardTest, ChipPortWritesAChipRegisterAndReadsItBackThroughTheReadBackRegister) {
  ASSERT_EQ(Request(REG_WRITE_INDIRECT, dac, emu::kChipCommandReg, 0x0581), 0);
  EXPECT_EQ(board.Chip(0x05), 0x81);
  // A read asks with bit 7 of the address byte and answers in bits 15..8.
  ASSERT_EQ(Request(REG_WRITE_INDIRECT, dac, emu::kChipCommandReg, 0x8500), 0);
  std::uint32_t readBack = 0;
  Request(REG_READ_INDIRECT, dac, emu::kChipReadBackReg, 0, &readBack);
  EXPECT_EQ(readBack, 0x8100u);
  EXPECT_EQ(board.Chip(0x85), 0) << "a read must not write the chip";
  const std::vector<emu::TraceEntry> requests = board.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].note, "chip[0x05] := 0x81");
  // The chip read is noted on the command that asked for it, not on the later read of the
  // read-back register.
  EXPECT_EQ(requests[1].note, "chip[0x05] -> 0x81");
}

TEST_F(BoardTest, ChipPortOfAnotherBlockIsPlainStorage) {
  Request(REG_WRITE_INDIRECT, dac + 1, emu::kChipCommandReg, 0x0581);
  EXPECT_EQ(board.Chip(0x05), 0);
}

// The pulse is the write of 1 to register 9 of block 0. With 3 polls, three status reads show bit
// 12 set and the fourth shows it clear. The cases share one board, so each one reads until the bit
// is clear before the next begins.
TEST_F(BoardTest, PulseKeepsStatusBit12SetForTheConfiguredPolls) {
  struct Case {
    std::uint32_t polls;
    int busyReads;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.polls);
    board.SetBusyPolls(c.polls);
    Request(REG_WRITE_INDIRECT, 0, 9, 1);
    for (int i = 0; i < c.busyReads; ++i) EXPECT_NE(StatusRead() & (1u << 12), 0u) << "read " << i;
    EXPECT_EQ(StatusRead() & (1u << 12), 0u);
  }
}

TEST_F(BoardTest, BusyForeverNeverClearsAndBit12IsNotStoredInTheRegister) {
  board.SetBusyPolls(emu::kBusyForever);
  board.SetDirect(dac, 0, 0x5);
  Request(REG_WRITE_INDIRECT, 0, 9, 1);
  // 0x1005 is the stored 0x5 with bit 12 added for the answer; the accessor below still finds 0x5
  // alone.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(StatusRead(), 0x1005u);
  EXPECT_EQ(board.Direct(dac, 0), 0x5u);
}

TEST_F(BoardTest, SampleSinkTakesTheDacBlocksDataRegisterOnly) {
  const std::vector<std::uint8_t> first{1, 2, 3, 4};
  const std::vector<std::uint8_t> second{5, 6};
  EXPECT_EQ(BlockWrite(dac, 1, first), 0);
  EXPECT_EQ(BlockWrite(dac, 2, {9, 9}), 0) << "another register: answered, dropped";
  EXPECT_EQ(BlockWrite(dac + 1, 1, {9}), 0) << "another block: answered, dropped";
  EXPECT_EQ(BlockWrite(dac, 1, second), 0);
  // Only the writes of 4 and 2 bytes count, giving 6 bytes; the two dropped ones also answer 0, so
  // the result does not tell a caller whether bytes reached the sink.
  EXPECT_EQ(board.SampleWrites(), 2u);
  EXPECT_EQ(board.SampleBytesDelivered(), 6u);
  EXPECT_EQ(board.Samples(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(BoardSampleBound, KeepsBytesUpToTheBoundAndCountsThemAll) {
  emu::BoardConfig config;
  // The first write fits whole and the second has room for one byte, so 5 bytes are kept while the
  // delivered count reaches 8. The "1 kept" in the note refers to the last write, not to the
  // total.
  config.sampleBound = 5;
  emu::Board board(config);
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
  for (int i = 0; i < 2; ++i) {
    RegRequest request{};
    request.block = config.dacBlock;
    request.reg = 1;
    request.buffer = bytes.data();
    request.size = 4;
    emu::Board::BaseEntry(board.BaseObject(), 0, REG_WRITE_BLOCK, &request);
  }
  EXPECT_EQ(board.SampleBytesDelivered(), 8u);
  EXPECT_EQ(board.Samples(), (std::vector<std::uint8_t>{1, 2, 3, 4, 1}));
  EXPECT_EQ(board.Requests().back().note, "sink: 4 bytes, 8 in all, 1 kept");
}

// The sink's run log: where each play (equal chunks, a shorter last one)
// or lone write began, as the plot marks them.
TEST_F(BoardTest, SinkRunsStartAtEachPlayOrWriteThatDoesNotContinueAChunkedRun) {
  BlockWrite(dac, 1, std::vector<std::uint8_t>(8));  // a play: 8, 8, 3
  BlockWrite(dac, 1, std::vector<std::uint8_t>(8));
  BlockWrite(dac, 1, std::vector<std::uint8_t>(3));
  BlockWrite(dac, 1, std::vector<std::uint8_t>(2));  // after a short write: a run of its own
  // Without this call the next write, equal in size to the one before, would continue that run,
  // and the log would show two runs instead of three.
  board.StartSinkRun();                              // a new play, though 2 could go on
  BlockWrite(dac, 1, std::vector<std::uint8_t>(2));
  std::uint64_t begun = 0;
  const std::vector<emu::SinkRun> runs = board.SinkRuns(&begun);
  ASSERT_EQ(begun, 3u);
  ASSERT_EQ(runs.size(), 3u);
  // The first run is 8 + 8 + 3 = 19 bytes in three writes; the shorter 3 ends it, so the lone
  // 2-byte write begins at 19 and the last run at 21.
  const std::uint64_t want[3][3] = {{0, 19, 3}, {19, 2, 1}, {21, 2, 1}};  // offset, bytes, writes
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].offset, want[i][0]) << i;
    EXPECT_EQ(runs[i].bytes, want[i][1]) << i;
    EXPECT_EQ(runs[i].writes, want[i][2]) << i;
  }
  board.ClearSamples();
  EXPECT_TRUE(board.SinkRuns(&begun).empty());
  EXPECT_EQ(board.SampleBytesKept(), 0u);
  EXPECT_EQ(board.SampleWrites(), 0u);
}

// Each run is a single byte, so a run's offset equals its number. After five runs more than the
// log holds, runs 0 to 4 are gone and the oldest left is at offset 5, while begun still counts
// them all.
TEST(BoardSinkRuns, TheLogKeepsTheNewestRuns) {
  emu::Board board;
  const std::uint8_t byte = 0;
  for (std::size_t i = 0; i < emu::kSinkRunLog + 5; ++i) {
    // Needed each time round, since equal one-byte writes would otherwise join into one run.
    board.StartSinkRun();
    RegRequest request{};
    request.block = emu::BoardConfig{}.dacBlock;
    request.reg = emu::kSampleReg;
    request.buffer = &byte;
    request.size = 1;
    emu::Board::BaseEntry(board.BaseObject(), 0, REG_WRITE_BLOCK, &request);
  }
  std::uint64_t begun = 0;
  const std::vector<emu::SinkRun> runs = board.SinkRuns(&begun);
  EXPECT_EQ(begun, emu::kSinkRunLog + 5);
  ASSERT_EQ(runs.size(), emu::kSinkRunLog);
  EXPECT_EQ(runs.front().offset, 5u);
  EXPECT_EQ(runs.back().offset, emu::kSinkRunLog + 4);
}

// With perform not set, the request gets the fault's result and the register keeps its 0.
// Operation, block and register must all match, as the write to 0x11 shows.
TEST_F(BoardTest, FailFaultAnswersWithoutCarryingOut) {
  emu::Fault fault;
  fault.op = REG_WRITE_INDIRECT;
  fault.block = dac;
  fault.reg = 0x10;
  fault.result = static_cast<std::int32_t>(0xC00E0005u);
  board.AddFault(fault);
  EXPECT_EQ(Request(REG_WRITE_INDIRECT, dac, 0x10, 7), fault.result);
  EXPECT_EQ(board.Indirect(dac, 0x10), 0u);
  EXPECT_EQ(Request(REG_WRITE_INDIRECT, dac, 0x11, 7), 0) << "another register is not hit";
}

TEST_F(BoardTest, AnswerFaultCarriesOutAndAnswersTheSuccessWord) {
  emu::Fault fault;
  fault.op = REG_READ_INDIRECT;
  fault.reg = REG_BLOCK_ID;
  fault.result = 0x00030000;
  // The request is carried out and only its result is replaced, so the caller gets a real
  // identifier together with a non-zero success word. The fault names no block and still hits the
  // DAC block's request.
  fault.perform = true;
  board.AddFault(fault);
  std::uint32_t value = 0;
  EXPECT_EQ(Request(REG_READ_INDIRECT, dac, REG_BLOCK_ID, 0, &value), 0x00030000);
  EXPECT_EQ(value, static_cast<std::uint32_t>(DAC_BLOCK_ID));
}

// No operation, block or register is set, so the read and the write each use up one of the two
// times. A spent fault stays in the list with remaining at 0 and lets requests through.
TEST_F(BoardTest, CountedFaultStopsAfterItsTimes) {
  emu::Fault fault;
  fault.result = -1;
  fault.remaining = 2;
  board.AddFault(fault);
  EXPECT_EQ(Request(REG_READ_INDIRECT, 0, 0), -1);
  EXPECT_EQ(Request(REG_WRITE_INDIRECT, 0, 0, 1), -1);
  EXPECT_EQ(Request(REG_READ_INDIRECT, 0, 0), 0);
  ASSERT_EQ(board.Faults().size(), 1u);
  EXPECT_EQ(board.Faults()[0].remaining, 0);
}

TEST_F(BoardTest, ResetRestoresIdentifiersAndFifoGeometryAndClearsTheRest) {
  board.SetIndirect(dac, REG_BLOCK_ID, 0);
  board.SetIndirect(dac, 0x10, 5);
  board.SetChip(3, 3);
  BlockWrite(dac, 1, {1});
  // Added after the block write, so that the fault cannot intercept it and leave the sink with
  // nothing to clear.
  board.AddFault(emu::Fault{});
  board.Reset();
  EXPECT_EQ(board.Indirect(dac, REG_BLOCK_ID), static_cast<std::uint32_t>(DAC_BLOCK_ID));
  EXPECT_EQ(board.Indirect(board.Config().mainBlock, REG_BLOCK_ID),
            static_cast<std::uint32_t>(MAIN_BLOCK_ID));
  EXPECT_EQ(board.Indirect(dac, REG_FIFO_DEPTH), board.Config().fifoDepth);
  EXPECT_EQ(board.Indirect(dac, REG_FIFO_WIDTH), board.Config().fifoWidthBits);
  EXPECT_EQ(board.Indirect(dac, 0x10), 0u);
  EXPECT_EQ(board.Chip(3), 0);
  EXPECT_TRUE(board.Samples().empty());
  EXPECT_EQ(board.SampleBytesDelivered(), 0u);
  EXPECT_TRUE(board.Faults().empty());
  EXPECT_TRUE(board.Trace().empty());
}

// The layout is compared to the character: the operation is padded to a fixed width, the register
// has three hex digits, and value and result have eight. The separator belongs to the note, so an
// entry without one formats exactly as FormatEntry does.
TEST(BoardFormat, TraceLineShowsOperationBlockRegisterValueResultAndNote) {
  emu::TraceEntry entry;
  entry.op = REG_WRITE_INDIRECT;
  entry.block = 3;
  entry.reg = 0x202;
  entry.value = 0x581;
  entry.note = "chip[0x05] := 0x81";
  EXPECT_EQ(emu::FormatEntryWithNote(entry),
            "  write       block  3 reg 0x202 value 0x00000581 -> 0x00000000  ; chip[0x05] := 0x81");
  entry.note.clear();
  EXPECT_EQ(emu::FormatEntryWithNote(entry), emu::FormatEntry(entry));
}

}  // namespace
