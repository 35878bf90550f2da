// Programming the converter chip through the chip port of the DAC block:
// the select step (D.11 bits 3..2, then a pause), the command words in
// D.0x202 and the read-back from D.0x201.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac_env.h"

namespace dactest {
namespace {

// Runs each chip command on a fresh started module and compares the sequence of port accesses and
// the argument record with a table row. A row presets D.11 and, where needed, chip registers;
// RunChipCase then clears the trace, sends the command and checks both results. The clamp test
// feeds the same routine with values for one field of the control command. The last test looks at
// the registers of the emulated chip instead of the trace, to show that written bytes arrive and
// can be read back.
constexpr std::int32_t D = kDac;
constexpr std::uint32_t kSelect = 11;
constexpr std::uint32_t kCommand = 0x202;
constexpr std::uint32_t kReadBack = 0x201;

struct ChipCase {
  std::string name;
  std::uint32_t code;
  // The preset matters beyond the select bits: chip write and chip read carry its upper half into
  // the command word, whereas the bank and control commands do not.
  std::uint32_t selectBefore;     // D.11 before the command
  std::vector<std::uint32_t> in;  // the argument record
  std::vector<Row> trace;
  std::vector<std::uint32_t> out = {};                            // the record after; empty: as passed in
  std::vector<std::pair<std::uint32_t, std::uint8_t>> chip = {};  // chip registers before
};

const std::vector<ChipCase>& Cases() {
  // A command word is the address shifted left by 8 plus the data byte: address 0x05 and data 0x81
  // under 0xABCD in D.11 give 0xABCD0581. The select is cut to two bits, so 5 acts as 1 and sets
  // D.11 to 0x4. A read adds 0x80 to the address, 0x15 becoming 0x95, and takes its result from
  // bits 15..8 of the read-back, 0x5A00 giving 0x5A. A bank starts at register 2 + 6 * (bank & 3),
  // so bank 3 starts at 20, and its fifth byte is upper6 * 4 plus two flag bits: 0x15, 1, 0 give
  // 0x56.
  static const std::vector<ChipCase> cases = {
      {.name = "chip write with select 3 keeps the upper half of D.11 in the command word",
       .code = DACCMD_CHIP_WRITE,
       .selectBefore = 0xABCD00F3,
       .in = {3, 0x05, 0x81},
       .trace = {Read(D, kSelect, 0xABCD00F3), Write(D, kSelect, 0xABCD00FF), Pause(),
                 Write(D, kCommand, 0xABCD0581), Pause()}},
      {.name = "chip write cuts address and data to a byte each",
       .code = DACCMD_CHIP_WRITE,
       .selectBefore = 0x0000000C,
       .in = {0x5, 0x1FF, 0x1AB},
       .trace = {Read(D, kSelect, 0xC), Write(D, kSelect, 0x4), Pause(), Write(D, kCommand, 0xFFAB),
                 Pause()}},
      {.name = "chip read with select 3 selects with 2, no pause before the read-back",
       .code = DACCMD_CHIP_READ,
       .selectBefore = 0x0001000C,
       .in = {3, 0x15, 0xFFFFFFFF},
       .trace = {Read(D, kSelect, 0x1000C), Write(D, kSelect, 0x10008), Pause(), Write(D, kCommand, 0x19500),
                 Read(D, kReadBack, 0x5A00)},
       .out = {3, 0x15, 0x5A},
       .chip = {{0x15, 0x5A}}},
      {.name = "chip read sets bit 7 of the address whether or not the caller did",
       .code = DACCMD_CHIP_READ,
       .selectBefore = 0x0,
       .in = {1, 0x95, 0},
       .trace = {Read(D, kSelect, 0x0), Write(D, kSelect, 0x4), Pause(), Write(D, kCommand, 0x9500),
                 Read(D, kReadBack, 0xC300)},
       .out = {1, 0x95, 0xC3},
       .chip = {{0x15, 0xC3}}},
      {.name = "chip bank 0 writes chip registers 2 to 7, low byte of the word first",
       .code = DACCMD_CHIP_SET_BANK,
       .selectBefore = 0xFFFF0000,
       .in = {2, 0, 0x44332211, 0x3F, 0, 1, 0x66},
       .trace = {Read(D, kSelect, 0xFFFF0000), Write(D, kSelect, 0xFFFF0008), Pause(),
                 Write(D, kCommand, 0x0211), Write(D, kCommand, 0x0322), Write(D, kCommand, 0x0433),
                 Write(D, kCommand, 0x0544), Write(D, kCommand, 0x06FD), Write(D, kCommand, 0x0766)}},
      {.name = "chip bank 3 writes chip registers 20 to 25",
       .code = DACCMD_CHIP_SET_BANK,
       .selectBefore = 0x0,
       .in = {0, 3, 0xDDCCBBAA, 0x15, 1, 0, 0x1EE},
       .trace = {Read(D, kSelect, 0x0), Write(D, kSelect, 0x0), Pause(), Write(D, kCommand, 0x14AA),
                 Write(D, kCommand, 0x15BB), Write(D, kCommand, 0x16CC), Write(D, kCommand, 0x17DD),
                 Write(D, kCommand, 0x1856), Write(D, kCommand, 0x19EE)}},
      {.name = "chip bank 5 is bank 1; upper6 0x40 and the one-bit fields are cut",
       .code = DACCMD_CHIP_SET_BANK,
       .selectBefore = 0x0,
       .in = {7, 5, 0x01020304, 0x40, 2, 2, 0},
       .trace = {Read(D, kSelect, 0x0), Write(D, kSelect, 0xC), Pause(), Write(D, kCommand, 0x0804),
                 Write(D, kCommand, 0x0903), Write(D, kCommand, 0x0A02), Write(D, kCommand, 0x0B01),
                 Write(D, kCommand, 0x0C00), Write(D, kCommand, 0x0D00)}},
      {.name = "chip control with every input zero writes 0x81 and 0x100",
       .code = DACCMD_CHIP_SET_CONTROL,
       .selectBefore = 0xFFFFFFFF,
       .in = {0, 0, 0, 0, 0, 0, 0, 0},
       .trace = {Read(D, kSelect, 0xFFFFFFFF), Write(D, kSelect, 0xFFFFFFF3), Pause(),
                 Write(D, kCommand, 0x81), Write(D, kCommand, 0x100)}},
      {.name = "chip control places every bit and keeps bits 6, 5 and 4 fixed",
       .code = DACCMD_CHIP_SET_CONTROL,
       .selectBefore = 0x0,
       .in = {1, 3, 0x80000000, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       .trace = {Read(D, kSelect, 0x0), Write(D, kSelect, 0x4), Pause(), Write(D, kCommand, 0xB4),
                 Write(D, kCommand, 0x1CF)}},
  };
  return cases;
}

void RunChipCase(const std::string& name, std::uint32_t code, std::uint32_t selectBefore,
                 const std::vector<std::uint32_t>& in, const std::vector<Row>& trace,
                 const std::vector<std::uint32_t>& out,
                 const std::vector<std::pair<std::uint32_t, std::uint8_t>>& chip) {
  SCOPED_TRACE(name);
  // A new module for each case, so that no select or chip register is left over from the one
  // before.
  auto env = StartedModule();
  emu::Board& board = env->Board();
  board.SetIndirect(D, kSelect, selectBefore);
  for (const auto& [address, byte] : chip) board.SetChip(address, byte);
  // From here on the trace holds the accesses of the command alone.
  board.ClearTrace();
  ArgWords args = ArgBlock(in);
  EXPECT_EQ(env->Command(code, args.data()), SIDE_OK);
  ExpectTrace(board.Trace(), trace);
  // ArgBlock fills the words behind the record with kUntouched, so this also catches a command
  // that writes past the end of its record. Commands without a result must leave the record as it
  // was passed in.
  EXPECT_EQ(args, ArgBlock(out.empty() ? in : out));
}

// GoogleTest finds this overload through the namespace of ChipCase, so it has to stay in the same
// one; without it a failing row would be printed as raw bytes.
void PrintTo(const ChipCase& row, std::ostream* out) { *out << row.name; }

// One test per row: a failing row is reported by its name and can be run
// alone.
class DacChipTraceRow : public ::testing::TestWithParam<ChipCase> {};

TEST_P(DacChipTraceRow, IssuesExactlyItsPortSequence) {
  const ChipCase& row = GetParam();
  RunChipCase(row.name, row.code, row.selectBefore, row.in, row.trace, row.out, row.chip);
}

// GoogleTest accepts only letters, digits and underscores in a test name and wants each name to be
// unique, so the row names must still differ after RowName has converted them.
INSTANTIATE_TEST_SUITE_P(EachChipCommand, DacChipTraceRow, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ChipCase>& row) {
                           return RowName(row.param.name);
                         });

// One input for the third word of the control record and the value expected in the low bits of the
// first command word.
struct Clamp {
  std::uint32_t field;
  std::uint32_t sent;
};

void PrintTo(const Clamp& clamp, std::ostream* out) { *out << "r0field " << clamp.field; }

class DacChipControlClamp : public ::testing::TestWithParam<Clamp> {};

// Values below 4 become 1, values above 20 become 20, and the rest pass unchanged: 3 sends 0x81,
// 13 sends 0x8D and 21 sends 0x94. With the other inputs zero, the second word stays 0x100.
TEST_P(DacChipControlClamp, FieldIsClampedToOneOrFourToTwenty) {
  const Clamp& clamp = GetParam();
  RunChipCase("r0field " + std::to_string(clamp.field), DACCMD_CHIP_SET_CONTROL, 0,
              {0, 0, clamp.field, 0, 0, 0, 0, 0},
              {Read(D, kSelect, 0), Write(D, kSelect, 0), Pause(), Write(D, kCommand, 0x80 | clamp.sent),
               Write(D, kCommand, 0x100)},
              {}, {});
}

// The values lie on both sides of each limit. 0xFFFFFFFF has to give 20, which shows that the
// comparison is unsigned: taken as -1 it would give 1.
INSTANTIATE_TEST_SUITE_P(R0Field, DacChipControlClamp,
                         ::testing::Values(Clamp{0, 1}, Clamp{1, 1}, Clamp{2, 1}, Clamp{3, 1}, Clamp{4, 4},
                                           Clamp{13, 13}, Clamp{20, 20}, Clamp{21, 20}, Clamp{31, 20},
                                           Clamp{0xFFFFFFFF, 20}),
                         [](const ::testing::TestParamInfo<Clamp>& row) {
                           // Both numbers go into the name, as in r0field_21_sends_20, and the
                           // distinct fields keep the names unique.
                           return "r0field_" + std::to_string(row.param.field) + "_sends_" +
                                  std::to_string(row.param.sent);
                         });

TEST(DacChipTrace, ChipWritesReachTheChipAndReadsComeBack) {
  auto env = StartedModule();
  // Select 1 and bank 2, so the six bytes go to chip registers 14 to 19. The fifth is 0x2A * 4 + 1
  // * 2 + 0 = 0xAA.
  ChipBank bank{1, 2, 0x0D0C0B0A, 0x2A, 1, 0, 0x77};
  ASSERT_EQ(env->Command(DACCMD_CHIP_SET_BANK, &bank), SIDE_OK);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint8_t expected[] = {0x0A, 0x0B, 0x0C, 0x0D, 0xAA, 0x77};
    EXPECT_EQ(env->Board().Chip(14 + i), expected[i]) << "chip register " << 14 + i;
  }
  // Register 16 is the third of the bank and holds 0x0C. It was written with select 1 and is read
  // with select 2, as the emulated chip answers the same registers under both.
  ChipAccess access{2, 16, 0};
  ASSERT_EQ(env->Command(DACCMD_CHIP_READ, &access), SIDE_OK);
  EXPECT_EQ(access.data, 0x0Cu);
  // The read has replaced the 0x4 of the bank command with 2 shifted left by 2, and nothing puts
  // the earlier select back.
  EXPECT_EQ(env->Board().Indirect(D, kSelect), 0x8u) << "D.11 keeps the select used";
}

}  // namespace
}  // namespace dactest
