// Board descriptions: the example file, every key, presets, faults and the
// errors a person gets for a bad line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "emu/board_file.h"

namespace {

// A file that cannot be opened yields an empty string rather than an error, so callers have to
// check for empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(BoardFile, ExampleFileDescribesTheBuiltInBoard) {
  const std::string text = ReadFile(std::string(MDACOUT_SOURCE_DIR) + "/examples/board.txt");
  ASSERT_FALSE(text.empty());
  emu::BoardDescription description;
  // 99 differs from the default pid, so the comparison below passes only if the file really sets
  // that key.
  description.config.pid = 99;  // the file must set it back
  std::string error;
  ASSERT_TRUE(emu::ParseBoardDescription(text, "board.txt", &description, &error)) << error;
  const emu::BoardConfig builtIn;
  EXPECT_EQ(description.config.mainBlock, builtIn.mainBlock);
  EXPECT_EQ(description.config.dacBlock, builtIn.dacBlock);
  EXPECT_EQ(description.config.fifoDepth, builtIn.fifoDepth);
  EXPECT_EQ(description.config.fifoWidthBits, builtIn.fifoWidthBits);
  EXPECT_EQ(description.config.pid, builtIn.pid);
  EXPECT_EQ(description.config.busyPolls, builtIn.busyPolls);
  EXPECT_EQ(description.config.sampleBound, builtIn.sampleBound);
  EXPECT_TRUE(description.sharedName.empty());
  EXPECT_TRUE(description.faults.empty());
  EXPECT_TRUE(description.presets.empty());
}

// The text mixes decimal, hexadecimal, the words none and forever, and a trailing comment, so each
// way of writing a value is parsed along with its key.
TEST(BoardFile, EveryKeyReachesItsSetting) {
  const std::string text =
      "main-block = none\n"
      "dac-block = 7   # comment\n"
      "fifo-depth = 0x2000\n"
      "fifo-width = 16\n"
      "pid = 0xA5\n"
      "busy-polls = forever\n"
      "sample-bound = 64\n"
      "shared = bench_1\n"
      "register = 7.0x3FF 0xDEADBEEF\n"
      "direct = 7.15 3\n"
      "chip = 0xFF 0x12\n";
  emu::BoardDescription description;
  std::string error;
  ASSERT_TRUE(emu::ParseBoardDescription(text, "b", &description, &error)) << error;
  EXPECT_EQ(description.config.mainBlock, -1);
  EXPECT_EQ(description.config.dacBlock, 7);
  EXPECT_EQ(description.config.fifoDepth, 0x2000u);
  EXPECT_EQ(description.config.fifoWidthBits, 16u);
  EXPECT_EQ(description.config.pid, 0xA5u);
  EXPECT_EQ(description.config.busyPolls, emu::kBusyForever);
  EXPECT_EQ(description.config.sampleBound, 64u);
  EXPECT_EQ(description.sharedName, "bench_1");
  // The register, direct and chip lines each become one preset. They are only collected by the
  // parser and reach a board through ApplyPresets.
  ASSERT_EQ(description.presets.size(), 3u);

  // A real board is built from the parsed configuration to show that the presets land where the
  // text says. The identifier checks then confirm that the DAC block sits at 7 and that block 0
  // answers 0 when there is no main block.
  emu::Board board(description.config);
  emu::ApplyPresets(board, description.presets);
  EXPECT_EQ(board.Indirect(7, 0x3FF), 0xDEADBEEFu);
  EXPECT_EQ(board.Direct(7, 15), 3u);
  EXPECT_EQ(board.Chip(0xFF), 0x12);
  EXPECT_EQ(board.Indirect(7, REG_BLOCK_ID), static_cast<std::uint32_t>(DAC_BLOCK_ID));
  EXPECT_EQ(board.Indirect(0, REG_BLOCK_ID), 0u) << "no main block fitted";
}

TEST(BoardFile, BadLineNamesTheLineAndChangesNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"dac-block = 3\nblocks = 2\n", "b:2: unknown key 'blocks'"},
      {"dac-block 3\n", "b:1: expected 'key = value', found 'dac-block 3'"},
      {"= 3\n", "b:1: missing key before '='"},
      {"dac-block = 16\n", "b:1: 'dac-block' wants a block number 0..15 or none, not '16'"},
      {"\n\nfifo-depth = 12k\n", "b:3: 'fifo-depth' wants a number, not '12k'"},
      {"pid = 0x100000000\n", "b:1: 'pid' wants a number, not '0x100000000'"},
      {"busy-polls = often\n", "b:1: 'busy-polls' wants a number or forever, not 'often'"},
      {"register = 3.0x400 1\n", "b:1: 'register' wants 'block.register value'"},
      {"direct = 3.16 1\n", "b:1: 'direct' wants 'block.register value'"},
      {"chip = 0x100 1\n", "b:1: 'chip' wants 'address value'"},
      {"shared = a b\n", "b:1: 'shared' wants one name"},
      {"fault = read 3 0x100 fail 0\n", "b:1: a fault must answer something other than 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    emu::BoardDescription description;
    description.config.dacBlock = 9;
    std::string error;
    EXPECT_FALSE(emu::ParseBoardDescription(c.text, "b", &description, &error));
    // rfind with position 0 tests for a prefix, so a message may go on after the expected words,
    // for example with a hint, without failing here.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(description.config.dacBlock, 9) << "a failed parse leaves the description alone";
  }
}

TEST(BoardFile, FaultSyntaxGivesTheFault) {
  struct Case {
    const char* text;
    std::int32_t op;
    std::int32_t block;
    // The register is 64 bits wide so that -1, meaning any register, cannot collide with a 32-bit
    // register number.
    std::int64_t reg;
    std::uint32_t result;
    bool perform;
    std::int32_t remaining;
  };
  // The order is operation, block, register, then fail or answer with a value, and optionally
  // times with a count. The word fail gives perform false and answer gives true. Without times,
  // remaining is -1; with "times 2" it is 2.
  const Case cases[] = {
      {"read 3 0x100 fail 0xC00E0005", REG_READ_INDIRECT, 3, 0x100, 0xC00E0005u, false, -1},
      {"read any 0x100 answer 0x00030000", REG_READ_INDIRECT, -1, 0x100, 0x30000u, true, -1},
      {"write-block 3 1 fail 9 times 2", REG_WRITE_BLOCK, 3, 1, 9, false, 2},
      {"read-direct any any fail 1", REG_READ_DIRECT, -1, -1, 1, false, -1},
      {"any 0 any answer 2 times 1", -1, 0, -1, 2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    emu::Fault fault;
    std::string error;
    ASSERT_TRUE(emu::ParseFault(c.text, &fault, &error)) << error;
    EXPECT_EQ(fault.op, c.op);
    EXPECT_EQ(fault.block, c.block);
    EXPECT_EQ(fault.reg, c.reg);
    // The cast compares bit patterns, so a status with its top bit set, such as 0xC00E0005,
    // matches the unsigned number in the table.
    EXPECT_EQ(static_cast<std::uint32_t>(fault.result), c.result);
    EXPECT_EQ(fault.perform, c.perform);
    EXPECT_EQ(fault.remaining, c.remaining);
    // What FormatFault writes reads back as the same fault.
    emu::Fault again;
    // The round trip compares the parsed fields and not the text, so FormatFault is free to spell
    // a number differently from the input.
    ASSERT_TRUE(emu::ParseFault(emu::FormatFault(fault), &again, &error)) << emu::FormatFault(fault);
    EXPECT_EQ(again.op, fault.op);
    EXPECT_EQ(again.block, fault.block);
    EXPECT_EQ(again.reg, fault.reg);
    EXPECT_EQ(again.result, fault.result);
    EXPECT_EQ(again.perform, fault.perform);
    EXPECT_EQ(again.remaining, fault.remaining);
  }
  // Each text breaks one rule: no outcome given, unknown operation, block above 15, register that
  // is no number, unknown outcome word, a count of 0, and a wrong word in place of times. Each
  // must also leave a message in `error`.
  for (const char* bad : {"read 3 0x100", "peek 3 0x100 fail 1", "read 16 0 fail 1", "read 3 x fail 1",
                          "read 3 0 maybe 1", "read 3 0 fail 1 times 0", "read 3 0 fail 1 twice 2"}) {
    SCOPED_TRACE(bad);
    emu::Fault fault;
    std::string error;
    EXPECT_FALSE(emu::ParseFault(bad, &fault, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
