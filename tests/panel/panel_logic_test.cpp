// The panel's command table and field checks, and its bounded trace.
#include <gtest/gtest.h>

#include <set>

#include "mdacout/side.h"
#include "tools/panel/panel_commands.h"
#include "tools/panel/panel_trace.h"

namespace {

using dacout::panel::CheckRequest;
using dacout::panel::Commands;
using dacout::panel::FindCommand;
using dacout::panel::TraceLog;

// The expected reading set is written out here, apart from the table, so a wrong readOnly flag
// fails in either direction. An insert that reports false reveals a duplicate code, and since the
// set is sorted, its ends are the lowest and highest codes.
TEST(PanelCommands, EveryDacCommandOnceWithTheReadingFlagsOfTheDriver) {
  const std::set<std::uint32_t> reading = {DACCMD_GET_LEAD,       DACCMD_GET_WORD16, DACCMD_GET_SWITCH,
                                           DACCMD_GET_LEADFIELDS, DACCMD_GET_STATUS, DACCMD_GET_BLOCK,
                                           DACCMD_CHIP_READ};
  std::set<std::uint32_t> codes;
  for (const auto* command : Commands()) {
    EXPECT_TRUE(codes.insert(command->code).second) << command->id;
    EXPECT_EQ(command->readOnly, reading.count(command->code) == 1) << command->id;
  }
  EXPECT_EQ(codes.size(), 23u);
  EXPECT_EQ(*codes.begin(), DACCMD_SET_LEAD);
  EXPECT_EQ(*codes.rbegin(), DACCMD_PULSE_WAIT);
}

// One request from the panel: either words holds the exact arguments expected, or it is empty and
// error holds text that the message must contain.
struct RequestCase {
  const char* id;
  std::map<std::string, std::string> fields;
  std::vector<std::string> words;  // empty: refused
  const char* error;               // a part of the refusal
};

TEST(PanelCommands, FieldsAreCheckedAgainstTheirRangesBeforeAnyCommandLineIsBuilt) {
  // Two digits make a byte, so these 8194 digits are one byte over the limit of 4096.
  const std::string bytes4097(2 * 4097, 'a');
  // Accepted fields keep their spelling, so "0x7F" is passed on as typed and not as 127. Refusals
  // sit just past a limit where they can: bits 4 after 3, data 0x100 after 0xFF. The r0 field has
  // a gap, 1 or 4..20, so both 2 and 21 are tried.
  const std::vector<RequestCase> cases = {
      {"set-lead", {{"bits", "3"}}, {"lead", "3"}, ""},
      {"set-lead", {{"bits", "4"}}, {}, "lead bits: 4 is out of range"},
      {"set-lead", {}, {}, "lead bits: a value is needed"},
      {"set-lead", {{"bits", "1"}, {"extra", "1"}}, {}, "has no field 'extra'"},
      {"set-lead", {{"bits", "010"}}, {}, "10 is out of range"},  // decimal, never octal
      {"set-word16", {{"word", "0xFFFF"}}, {"word16", "0xFFFF"}, ""},
      {"set-word16", {{"word", "0x12345"}}, {}, "0x12345 is out of range"},
      {"set-word16", {{"word", "12x"}}, {}, "word: malformed number '12x'"},
      {"set-word16", {{"word", "-5"}}, {}, "word: negative values are not allowed here: 0..0xFFFF"},
      {"chip-write",
       {{"select", "3"}, {"address", "0x7F"}, {"data", "0xFF"}},
       {"chip", "write", "3", "0x7F", "0xFF"},
       ""},
      {"chip-write",
       {{"select", "0"}, {"address", "0x85"}, {"data", "1"}},
       {},
       "chip register: 0x85 is out of range"},
      {"chip-write",
       {{"select", "0"}, {"address", "5"}, {"data", "0x100"}},
       {},
       "data: 0x100 is out of range"},
      {"chip-control",
       {{"select", "0"},
        {"r0bit5", "0"},
        {"r0field", "4"},
        {"r1bit7", "1"},
        {"r1bit6", "0"},
        {"r1bit3", "0"},
        {"r1bit2", "0"},
        {"r1field", "2"}},
       {"chip", "control", "0", "--r0bit5", "0", "--r0field", "4", "--r1bit7", "1", "--r1bit6", "0",
        "--r1bit3", "0", "--r1bit2", "0", "--r1field", "2"},
       ""},
      {"chip-control",
       {{"select", "0"},
        {"r0bit5", "0"},
        {"r0field", "2"},
        {"r1bit7", "0"},
        {"r1bit6", "0"},
        {"r1bit3", "0"},
        {"r1bit2", "0"},
        {"r1field", "0"}},
       {},
       "r0 field: 2 is out of range"},
      {"chip-control",
       {{"select", "0"},
        {"r0bit5", "0"},
        {"r0field", "21"},
        {"r1bit7", "0"},
        {"r1bit6", "0"},
        {"r1bit3", "0"},
        {"r1bit2", "0"},
        {"r1field", "0"}},
       {},
       "1 or 4..20"},
      {"write", {{"bytes", "0x0102"}}, {"write", "0x0102"}, ""},
      {"write", {{"bytes", "012"}}, {}, "bytes: '012' has 3 hexadecimal digits"},
      {"write", {{"bytes", bytes4097}}, {}, "4097 bytes, at most 4096"},
      {"start", {}, {"start"}, ""},
  };
  for (const RequestCase& one : cases) {
    const auto* command = FindCommand(one.id);
    // Stops the test before the pointer is dereferenced below.
    ASSERT_NE(command, nullptr) << one.id;
    const dacout::Expected<std::vector<std::string>> words = CheckRequest(*command, one.fields);
    // The result converts to true when it holds words and to false when it holds an error, so each
    // branch tests it before reading either side.
    if (one.words.empty()) {
      EXPECT_FALSE(words) << one.id;
      if (!words) {
        EXPECT_NE(words.Error().message.find(one.error), std::string::npos)
            << one.id << ": " << words.Error().message;
      }
    } else if (words) {
      EXPECT_EQ(*words, one.words) << one.id;
    } else {
      // Reports the refusal's message, as there are no words to compare.
      ADD_FAILURE() << one.id << ": " << words.Error().message;
    }
  }
}

// Builds a request entry in block 3. The kind keeps its default, which the trace test below
// expects to be shown as "request".
emu::TraceEntry Request(std::uint32_t op, std::uint32_t value, std::uint64_t repeat) {
  emu::TraceEntry entry;
  entry.op = op;
  entry.block = 3;
  entry.value = value;
  entry.repeat = repeat;
  return entry;
}

TEST(PanelTrace, RowsAsTheToolPrintsThemNewestFirstAndTheOldestGo) {
  // Room for three rows, one fewer than the entries added next.
  TraceLog log(3);
  emu::TraceEntry marker;
  marker.kind = emu::TraceEntry::Kind::Marker;
  marker.text = "DACCMD_PULSE_WAIT (0x1616)";
  log.Add({marker, Request(REG_WRITE_INDIRECT, 1, 1), Request(REG_READ_DIRECT, 0x1000, 1000),
           Request(REG_READ_DIRECT, 0, 1)},
          77);

  // Asking for more rows than are held gives just those held.
  const dacout::Json rows = log.NewestFirst(10);
  ASSERT_EQ(rows.size(), 3u);  // the marker went: four rows in a log of three
  EXPECT_EQ(log.Dropped(), 1u);
  EXPECT_EQ(rows[0]["text"], emu::FormatEntryWithNote(Request(REG_READ_DIRECT, 0, 1)));
  // A repeated request is one row with a count, so its 1000 repeats take one place in the log and
  // push out nothing more.
  EXPECT_EQ(rows[1]["count"], 1000);
  // The text shows the count after a multiplication sign, with its thousands grouped.
  EXPECT_NE(rows[1]["text"].get<std::string>().find("\u00D7"
                                                    "1,000"),
            std::string::npos)
      << rows[1]["text"];
  EXPECT_EQ(rows[2]["kind"], "request");
  // Sequence numbers grow with age reversed: the newest row, listed first, has the highest.
  EXPECT_GT(rows[0]["seq"].get<std::uint64_t>(), rows[2]["seq"].get<std::uint64_t>());

  // Only a difference is checked, so the test does not depend on how far one Add moves the
  // revision.
  const std::uint64_t before = log.Revision();
  log.Add({marker}, 77);
  EXPECT_NE(log.Revision(), before);
  EXPECT_EQ(log.NewestFirst(1)[0]["kind"], "marker");
  // The argument caps the rows returned; the log itself still holds three.
  EXPECT_EQ(log.NewestFirst(2).size(), 2u);
}

// A shared board's trace is read from the last entry seen: that entry comes
// again with its count grown, and must update its row, not add one; what
// the board lost before it was read is counted.
TEST(PanelTrace, SharedEntriesUpdateTheNewestRowAndCountWhatTheBoardDropped) {
  TraceLog log(10);
  emu::TraceEntry marker;
  marker.kind = emu::TraceEntry::Kind::Marker;
  marker.text = "DACCMD_STATUS (0x1604)";
  // Each shared entry carries its sequence number, its process id and the request or marker. The
  // last argument is the number of entries the board lost before this read.
  log.AddShared({{5, 100, marker}, {6, 200, Request(REG_READ_DIRECT, 0x1000, 2)}}, 4);
  // Next is 6, the last entry seen, and not 7: reading from there again brings back entry 6 with
  // whatever its count has become.
  EXPECT_EQ(log.Next(), 6u);
  // Entry 6 returns with 7 repeats in place of 2, and entry 7 is new. Four entries have been
  // passed in, but they make three rows.
  log.AddShared({{6, 200, Request(REG_READ_DIRECT, 0x1000, 7)}, {7, 100, Request(REG_READ_DIRECT, 0, 1)}}, 0);
  const dacout::Json rows = log.NewestFirst(10);
  ASSERT_EQ(rows.size(), 3u);
  // The new count replaces the old one; adding them would give 9.
  EXPECT_EQ(rows[1]["count"], 7);
  EXPECT_EQ(rows[1]["pid"], 200);
  EXPECT_EQ(rows[2]["pid"], 100);
  EXPECT_EQ(log.Dropped(), 4u);
  // Clearing removes the rows but not the reading position. Entry 7, which the next read brings
  // again with its count unchanged, must therefore not reappear.
  log.Clear();
  log.AddShared({{7, 100, Request(REG_READ_DIRECT, 0, 1)}}, 0);  // seen before the clear
  EXPECT_EQ(log.Size(), 0u);
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
