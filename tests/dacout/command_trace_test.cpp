// The commands on the DAC and main blocks: for each case the exact register
// sequence the board sees, the pauses between its steps, the words written
// back into the argument block and the status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac_env.h"

namespace dactest {
namespace {

// Checks the DAC commands against exact register traces. A table gives each case its starting
// registers, argument words, expected trace, words written back and status, and one test runs the
// rows, each on its own started module. Separate tests cover the sample buffer of
// DACCMD_WRITE_DATA, the choice of the leading block from one command to the next, and commands
// sent before an availability query, when requests go out with block -1. D and M are the DAC and
// main block numbers throughout.
constexpr std::int32_t D = kDac;
constexpr std::int32_t M = kMain;

// Poke: a register value set through the board's back door before the
// command runs.
struct Poke {
  std::int32_t block;
  std::uint32_t reg;
  std::uint32_t value;
  // Selects the board's direct registers, which are kept apart from the indirect ones: the
  // get-status row puts 0x8765A3C1 in direct D.0 and 0x1111 in indirect D.0 and must read the
  // former.
  bool direct = false;
};

struct CommandCase {
  std::string name;
  std::uint32_t code;
  std::vector<Poke> setup = {};
  std::vector<std::uint32_t> in = {};  // leading words of the argument block
  std::vector<Row> trace = {};
  std::vector<std::uint32_t> out = {};  // leading words after the command; empty: as passed in
  // WARN_NOT_READY where no block leads; the lead-field commands then stop after reading both lead
  // bits.
  std::int32_t status = SIDE_OK;
  // How many status reads after the pulse show bit 12 set; the wait then makes one more, so 2
  // gives three reads and 0 gives one. The get-status row keeps the default of 2 and still reads
  // bit 12 clear, so the count has no effect without the pulse.
  std::uint32_t busyPolls = 2;
};

const std::vector<CommandCase>& Cases() {
  static const std::vector<CommandCase> cases = {
      // DACCMD_SET_LEAD: the lead bit of each block from bits 0 and 1.
      {.name = "set lead 0 clears both lead bits, leaves M.3 and M.4 alone",
       .code = DACCMD_SET_LEAD,
       .setup = {{D, 0, 0x31}, {M, 0, 0x70}},
       .in = {0},
       .trace = {Read(D, 0, 0x31), Write(D, 0, 0x21), Read(M, 0, 0x70), Write(M, 0, 0x60)}},
      {.name = "set lead 1 makes only the DAC block lead",
       .code = DACCMD_SET_LEAD,
       .setup = {{D, 0, 0x0}, {M, 0, 0x50}},
       .in = {1},
       .trace = {Read(D, 0, 0x0), Write(D, 0, 0x10), Read(M, 0, 0x50), Write(M, 0, 0x40)}},
      {.name = "set lead 2 makes the main block lead: bit 6 cleared, M.3 and M.4 set",
       .code = DACCMD_SET_LEAD,
       .setup = {{D, 0, 0x13}, {M, 0, 0xFFFF0043}},
       .in = {2},
       .trace = {Read(D, 0, 0x13), Write(D, 0, 0x03), Read(M, 0, 0xFFFF0043), Write(M, 0, 0xFFFF0053),
                 Write(M, 0, 0xFFFF0013), Write(M, 3, 0x800C), Write(M, 4, 1)}},
      {.name = "set lead 3 sets both lead bits",
       .code = DACCMD_SET_LEAD,
       .setup = {{D, 0, 0x20}, {M, 0, 0x40}},
       .in = {3},
       .trace = {Read(D, 0, 0x20), Write(D, 0, 0x30), Read(M, 0, 0x40), Write(M, 0, 0x50), Write(M, 0, 0x10),
                 Write(M, 3, 0x800C), Write(M, 4, 1)}},
      {.name = "set lead ignores the bits above bit 1",
       .code = DACCMD_SET_LEAD,
       .setup = {{D, 0, 0x10}, {M, 0, 0x10}},
       .in = {0xFFFFFFFC},
       .trace = {Read(D, 0, 0x10), Write(D, 0, 0x0), Read(M, 0, 0x10), Write(M, 0, 0x0)}},

      // DACCMD_GET_LEAD: bit 0 the DAC block's lead bit, bit 1 the main's.
      {.name = "get lead reports the DAC block's lead bit in bit 0",
       .code = DACCMD_GET_LEAD,
       .setup = {{D, 0, 0x10}, {M, 0, 0xFFFFFFEF}},
       .in = {},
       .trace = {Read(D, 0, 0x10), Read(M, 0, 0xFFFFFFEF)},
       .out = {1}},
      {.name = "get lead reports the main block's lead bit in bit 1, nothing else",
       .code = DACCMD_GET_LEAD,
       .setup = {{D, 0, 0xFFFFFFEF}, {M, 0, 0xFFFFFFFF}},
       .in = {},
       .trace = {Read(D, 0, 0xFFFFFFEF), Read(M, 0, 0xFFFFFFFF)},
       .out = {2}},
      {.name = "get lead with both leading is 3",
       .code = DACCMD_GET_LEAD,
       .setup = {{D, 0, 0x10}, {M, 0, 0x10}},
       .in = {},
       .trace = {Read(D, 0, 0x10), Read(M, 0, 0x10)},
       .out = {3}},

      // DACCMD_SET_WORD16 / DACCMD_GET_WORD16 on D.0x10.
      {.name = "set word16 replaces the low half and keeps the high half as read",
       .code = DACCMD_SET_WORD16,
       .setup = {{D, 0x10, 0xABCD1234}},
       .in = {0xFFFF5678},
       .trace = {Read(D, 0x10, 0xABCD1234), Write(D, 0x10, 0xABCD5678)}},
      {.name = "get word16 reports the low half only",
       .code = DACCMD_GET_WORD16,
       .setup = {{D, 0x10, 0xABCD1234}},
       .in = {},
       .trace = {Read(D, 0x10, 0xABCD1234)},
       .out = {0x1234}},

      // DACCMD_SET_SWITCH writes without reading; DACCMD_GET_SWITCH bit 0.
      {.name = "set switch with any non-zero value writes 0x81",
       .code = DACCMD_SET_SWITCH,
       .setup = {{D, 0x13, 0xFFFFFFFF}},
       .in = {2},
       .trace = {Write(D, 0x13, 0x81)}},
      {.name = "set switch with 0 writes 0",
       .code = DACCMD_SET_SWITCH,
       .setup = {{D, 0x13, 0x81}},
       .in = {0},
       .trace = {Write(D, 0x13, 0)}},
      {.name = "get switch of 0x80 is 0",
       .code = DACCMD_GET_SWITCH,
       .setup = {{D, 0x13, 0x80}},
       .in = {},
       .trace = {Read(D, 0x13, 0x80)},
       .out = {0}},
      {.name = "get switch of 0x81 is 1",
       .code = DACCMD_GET_SWITCH,
       .setup = {{D, 0x13, 0x81}},
       .in = {},
       .trace = {Read(D, 0x13, 0x81)},
       .out = {1}},

      // DACCMD_SET_LEADFIELDS / DACCMD_GET_LEADFIELDS on register 5 of the
      // leading block, decided from D.0 and M.0 as they are now.
      {.name = "set lead fields with both leading uses D.5 and never reads M.0",
       .code = DACCMD_SET_LEADFIELDS,
       .setup = {{D, 0, 0x10}, {M, 0, 0x10}, {D, 5, 0xFFFFFFFF}},
       .in = {0x25, 2, 1, 0x23, 0},
       .trace = {Read(D, 0, 0x10), Read(D, 5, 0xFFFFFFFF), Write(D, 5, 0xFFFFA3A5)}},
      {.name = "set lead fields with only the main block leading uses M.5",
       .code = DACCMD_SET_LEADFIELDS,
       .setup = {{D, 0, 0xFFFFFFEF}, {M, 0, 0x10}, {M, 5, 0xFFFF0080}},
       .in = {0x1F, 1, 0, 0x1F, 1},
       .trace = {Read(D, 0, 0xFFFFFFEF), Read(M, 0, 0x10), Read(M, 5, 0xFFFF0080), Write(M, 5, 0xFFFF5F5F)}},
      {.name = "set lead fields with no block leading writes nothing",
       .code = DACCMD_SET_LEADFIELDS,
       .setup = {{D, 0, 0xFFFFFFEF}, {M, 0, 0xFFFFFFEF}, {D, 5, 0x1234}, {M, 5, 0x5678}},
       .in = {1, 1, 1, 1, 1},
       .trace = {Read(D, 0, 0xFFFFFFEF), Read(M, 0, 0xFFFFFFEF)},
       .status = WARN_NOT_READY},
      {.name = "get lead fields from D.5 when the DAC block leads",
       .code = DACCMD_GET_LEADFIELDS,
       .setup = {{D, 0, 0x10}, {M, 0, 0x10}, {D, 5, 0xFFFF4A95}},
       .in = {},
       .trace = {Read(D, 0, 0x10), Read(D, 5, 0xFFFF4A95)},
       .out = {0x15, 0, 1, 0x0A, 1}},
      {.name = "get lead fields from M.5 when only the main block leads",
       .code = DACCMD_GET_LEADFIELDS,
       .setup = {{D, 0, 0}, {M, 0, 0x10}, {M, 5, 0xBF40}},
       .in = {},
       .trace = {Read(D, 0, 0), Read(M, 0, 0x10), Read(M, 5, 0xBF40)},
       .out = {0, 1, 0, 0x1F, 0}},
      {.name = "get lead fields with no block leading leaves the record untouched",
       .code = DACCMD_GET_LEADFIELDS,
       .setup = {{D, 0, 0}, {M, 0, 0}, {D, 5, 0xFFFF}},
       .in = {},
       .trace = {Read(D, 0, 0), Read(M, 0, 0)},
       .status = WARN_NOT_READY},

      // DACCMD_PULSE_BIT1: bit 1 pulsed, bit 0 cleared, a pause after each write.
      {.name = "pulse bit 1 clears the reset bit and pauses after both writes",
       .code = DACCMD_PULSE_BIT1,
       .setup = {{D, 0, 0x31}},
       .in = {},
       .trace = {Read(D, 0, 0x31), Write(D, 0, 0x32), Pause(), Write(D, 0, 0x30), Pause()}},

      // DACCMD_START / DACCMD_STOP: the run bits.
      {.name = "start with the DAC block leading does not read the main block",
       .code = DACCMD_START,
       .setup = {{D, 0, 0x10}, {M, 0, 0x10}},
       .in = {},
       .trace = {Read(D, 0, 0x10), Write(D, 0, 0x30)}},
      {.name = "start with no block leading reads M.0 and writes nothing to it",
       .code = DACCMD_START,
       .setup = {{D, 0, 0x1}, {M, 0, 0x40}},
       .in = {},
       .trace = {Read(D, 0, 0x1), Write(D, 0, 0x21), Read(M, 0, 0x40)}},
      {.name = "start with the main block leading sets both run bits",
       .code = DACCMD_START,
       .setup = {{D, 0, 0x0}, {M, 0, 0x50}},
       .in = {},
       .trace = {Read(D, 0, 0x0), Write(D, 0, 0x20), Read(M, 0, 0x50), Write(M, 0, 0x70)}},
      {.name = "stop clears both run bits",
       .code = DACCMD_STOP,
       .setup = {{D, 0, 0x31}, {M, 0, 0x7F}},
       .in = {},
       .trace = {Read(D, 0, 0x31), Write(D, 0, 0x11), Read(M, 0, 0x7F), Write(M, 0, 0x5F)}},
      {.name = "stop writes both blocks also when no run bit was set",
       .code = DACCMD_STOP,
       .setup = {{D, 0, 0x10}, {M, 0, 0}},
       .in = {},
       .trace = {Read(D, 0, 0x10), Write(D, 0, 0x10), Read(M, 0, 0), Write(M, 0, 0)}},

      // DACCMD_GET_STATUS: the whole direct register 0.
      {.name = "get status reports direct D.0 whole",
       .code = DACCMD_GET_STATUS,
       .setup = {{D, 0, 0x8765A3C1, true}, {D, 0, 0x1111}},
       .in = {},
       .trace = {ReadDirect(D, 0, 0x8765A3C1)},
       .out = {0x8765A3C1}},

      // DACCMD_GET_BLOCK: the block number, no register access.
      {.name = "get block reports the DAC block without touching a register",
       .code = DACCMD_GET_BLOCK,
       .setup = {},
       .in = {},
       .trace = {},
       .out = {static_cast<std::uint32_t>(D)}},

      // DACCMD_STROBE, DACCMD_RESET: pulses with a pause after each write.
      {.name = "strobe pulses bit 8 of D.0x17",
       .code = DACCMD_STROBE,
       .setup = {{D, 0x17, 0x33}},
       .in = {},
       .trace = {Read(D, 0x17, 0x33), Write(D, 0x17, 0x133), Pause(), Write(D, 0x17, 0x33), Pause()}},
      {.name = "reset pulses bit 0 of D.0",
       .code = DACCMD_RESET,
       .setup = {{D, 0, 0x30}},
       .in = {},
       .trace = {Read(D, 0, 0x30), Write(D, 0, 0x31), Pause(), Write(D, 0, 0x30), Pause()}},

      // DACCMD_SET_SEL0 / DACCMD_SET_SEL1: two-bit fields of D.0x17.
      {.name = "set sel0 replaces bits 1..0 and pauses once",
       .code = DACCMD_SET_SEL0,
       .setup = {{D, 0x17, 0xFFFFFF01}},
       .in = {0x6},
       .trace = {Read(D, 0x17, 0xFFFFFF01), Write(D, 0x17, 0xFFFFFF02), Pause()}},
      {.name = "set sel1 replaces bits 5..4 and pauses once",
       .code = DACCMD_SET_SEL1,
       .setup = {{D, 0x17, 0x1FF}},
       .in = {0xFFFFFFF5},
       .trace = {Read(D, 0x17, 0x1FF), Write(D, 0x17, 0x1DF), Pause()}},

      // DACCMD_PULSE_WAIT: block 0 register 9 pulsed, then D.0 polled
      // without pauses until bit 12 is clear.
      {.name = "pulse wait pulses block 0 register 9 and polls while busy",
       .code = DACCMD_PULSE_WAIT,
       .setup = {{0, 9, 0x80}, {D, 0, 0x4, true}},
       .in = {},
       .trace = {Read(0, 9, 0x80), Write(0, 9, 0x81), Write(0, 9, 0x80), ReadDirect(D, 0, 0x1004),
                 ReadDirect(D, 0, 0x1004), ReadDirect(D, 0, 0x4)},
       .busyPolls = 2},
      {.name = "pulse wait reads the status once when it is not busy",
       .code = DACCMD_PULSE_WAIT,
       .setup = {{0, 9, 0x1}},
       .in = {},
       .trace = {Read(0, 9, 0x1), Write(0, 9, 0x1), Write(0, 9, 0x0), ReadDirect(D, 0, 0)},
       .busyPolls = 0},
  };
  return cases;
}

void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }

std::string CaseName(const ::testing::TestParamInfo<CommandCase>& info) { return RowName(info.param.name); }

// One test per row: a failing row is reported by its name and can be run
// alone.
class DacCommandTraceRow : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DacCommandTraceRow, IssuesExactlyItsRegisterSequence) {
  const CommandCase& row = GetParam();
  auto env = StartedModule();
  emu::Board& board = env->Board();
  for (const Poke& poke : row.setup) {
    if (poke.direct) {
      board.SetDirect(poke.block, poke.reg, poke.value);
    } else {
      board.SetIndirect(poke.block, poke.reg, poke.value);
    }
  }
  board.SetBusyPolls(row.busyPolls);
  board.ClearTrace();

  ArgWords args = ArgBlock(row.in);
  EXPECT_EQ(env->Command(row.code, args.data()), row.status);
  ExpectTrace(board.Trace(), row.trace);
  EXPECT_EQ(args, ArgBlock(row.out.empty() ? row.in : row.out))
      << "the argument block holds exactly the words the command writes";
}

INSTANTIATE_TEST_SUITE_P(EachCommand, DacCommandTraceRow, ::testing::ValuesIn(Cases()), CaseName);

TEST(DacCommandTrace, WriteDataHandsTheCallersBufferToTheDacBlock) {
  auto env = StartedModule();
  const std::vector<std::uint8_t> samples = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA};
  // The record holds a pointer into samples, not a copy, so the vector must stay unchanged and
  // alive until the command returns. Six bytes are no multiple of four and must still arrive
  // whole.
  DataWrite write{samples.data(), static_cast<std::uint32_t>(samples.size())};
  EXPECT_EQ(env->Command(DACCMD_WRITE_DATA, &write), SIDE_OK);
  ExpectTrace(env->Board().Trace(), {WriteBlock(kDac, 1, 6)});
  EXPECT_EQ(env->Board().Samples(), samples) << "the board received the caller's bytes";
  EXPECT_EQ(write.data, samples.data()) << "the record is only read";
  EXPECT_EQ(write.size, 6u);
}

TEST(DacCommandTrace, LeadingBlockIsDecidedAfreshByEachCommand) {
  auto env = StartedModule();
  emu::Board& board = env->Board();
  // Each block's register 5 has bits in one field only, M.5 in bits 12..8 (3) and D.5 in bits 4..0
  // (7), so the fields returned tell which block was read.
  board.SetIndirect(kMain, 5, 0x0300);
  board.SetIndirect(kDac, 5, 0x0007);
  std::uint32_t lead = 2;
  ASSERT_EQ(env->Command(DACCMD_SET_LEAD, &lead), SIDE_OK);
  LeadFields fields{};
  ASSERT_EQ(env->Command(DACCMD_GET_LEADFIELDS, &fields), SIDE_OK);
  EXPECT_EQ(fields.selHigh, 3u) << "the main block leads after set lead 2";

  lead = 1;
  // Lead 1 sets the DAC block's bit and clears the main block's, without a new availability query
  // in between.
  ASSERT_EQ(env->Command(DACCMD_SET_LEAD, &lead), SIDE_OK);
  board.ClearTrace();
  ASSERT_EQ(env->Command(DACCMD_GET_LEADFIELDS, &fields), SIDE_OK);
  EXPECT_EQ(fields.selLow, 7u) << "the DAC block leads after set lead 1";
  // The 3 from the earlier read is gone: the command overwrites the record and merges nothing into
  // it.
  EXPECT_EQ(fields.selHigh, 0u);
  // M.0 is absent from the trace because D.0 already answers the question.
  ExpectTrace(board.Trace(), {Read(kDac, 0, 0x10), Read(kDac, 5, 0x0007)});
}

// Before the first availability query the service knows no block: its
// requests carry block -1 as they are, the board refuses each of them, and
// the command still makes every request of its sequence, answers that a
// base request failed and leaves its output words as they were. The block
// number queries make no request and report the -1 they hold.
const std::vector<CommandCase>& BeforeQueryCases() {
  constexpr std::int32_t kNone = -1;
  static const std::vector<CommandCase> cases = {
      {.name = "get word16 fails and writes no word",
       .code = DACCMD_GET_WORD16,
       .in = {},
       .trace = {Read(kNone, 0x10, 0)},
       .status = ERR_BASE_REQUEST_FAILED},
      {.name = "get lead reads both blocks, fails and writes no word",
       .code = DACCMD_GET_LEAD,
       .in = {},
       .trace = {Read(kNone, 0, 0), Read(kNone, 0, 0)},
       .status = ERR_BASE_REQUEST_FAILED},
      {.name = "get status fails and writes no word",
       .code = DACCMD_GET_STATUS,
       .in = {},
       .trace = {ReadDirect(kNone, 0, 0)},
       .status = ERR_BASE_REQUEST_FAILED},
      {.name = "chip read makes its whole sequence and leaves the data word",
       .code = DACCMD_CHIP_READ,
       .in = {2, 0x15, 0xFFFFFFFF},
       .trace = {Read(kNone, 11, 0), Write(kNone, 11, 0x8), Pause(), Write(kNone, 0x202, 0x9500),
                 Read(kNone, 0x201, 0x9500)},
       .status = ERR_BASE_REQUEST_FAILED},
      {.name = "start writes the run bit into what the failed read left",
       .code = DACCMD_START,
       .in = {},
       .trace = {Read(kNone, 0, 0), Write(kNone, 0, 0x20), Read(kNone, 0, 0x20)},
       .status = ERR_BASE_REQUEST_FAILED},
      {.name = "get block reports -1", .code = DACCMD_GET_BLOCK, .in = {}, .trace = {}, .out = {0xFFFFFFFF}},
      {.name = "base command 4 reports -1",
       .code = SVC_CMD_GETBLOCK,
       .in = {},
       .trace = {},
       .out = {0xFFFFFFFF}},
  };
  return cases;
}

class DacCommandTraceBeforeQuery : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DacCommandTraceBeforeQuery, RequestsCarryBlockMinusOne) {
  const CommandCase& row = GetParam();
  auto env = NamedModule();
  ArgWords args = ArgBlock(row.in);
  EXPECT_EQ(env->Command(row.code, args.data()), row.status);
  ExpectTrace(env->Board().Trace(), row.trace);
  for (const emu::TraceEntry& entry : env->Board().Requests()) {
    EXPECT_NE(entry.result, 0) << "the board refuses block -1";
  }
  EXPECT_EQ(args, ArgBlock(row.out.empty() ? row.in : row.out));
}

INSTANTIATE_TEST_SUITE_P(EachCommand, DacCommandTraceBeforeQuery, ::testing::ValuesIn(BeforeQueryCases()),
                         CaseName);

}  // namespace
}  // namespace dactest
