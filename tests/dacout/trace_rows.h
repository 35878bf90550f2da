// tests/dacout/trace_rows.h - the board's trace as rows of a table.
//
// A row is what a test expects one trace entry to be: a request (operation,
// block, register, value) or a 1 ms pause. The value of a read is what the
// board answered, of a write what was written, and of a block write the size
// passed on. Tests compare the whole trace after a command with a table:
//
//   ExpectTrace(board.Trace(), {Read(kDac, 0, 0x10), Write(kDac, 0, 0x30)});
#ifndef TESTS_DACOUT_TRACE_ROWS_H
#define TESTS_DACOUT_TRACE_ROWS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "emu/board.h"

namespace dactest {

struct Row {
  emu::TraceEntry::Kind kind = emu::TraceEntry::Kind::Request;
  std::uint32_t op = 0;
  std::int32_t block = 0;
  std::uint32_t reg = 0;
  std::uint32_t value = 0;

  friend bool operator==(const Row&, const Row&) = default;
};

// Row builders, one per kind of step.
Row Read(std::int32_t block, std::uint32_t reg, std::uint32_t answered);
Row ReadDirect(std::int32_t block, std::uint32_t reg, std::uint32_t answered);
Row Write(std::int32_t block, std::uint32_t reg, std::uint32_t written);
Row WriteBlock(std::int32_t block, std::uint32_t reg, std::uint32_t size);
Row Pause();

// ToRows: the trace entries as rows (markers included, as kind Marker).
std::vector<Row> ToRows(const std::vector<emu::TraceEntry>& trace);

// ExpectTrace: the trace equals `expected` row for row; on a mismatch the
// failure shows both tables and the first row that differs.
void ExpectTrace(const std::vector<emu::TraceEntry>& trace, const std::vector<Row>& expected);

// Concat: tables joined in order, for sequences built from parts.
std::vector<Row> Concat(std::initializer_list<std::vector<Row>> parts);

// RowName: a case's description as the name of a parametrized test:
// letters and digits, every other run of characters one '_'.
std::string RowName(const std::string& text);

// PrintTo: one readable line, used by GoogleTest when a comparison fails.
void PrintTo(const Row& row, std::ostream* out);

}  // namespace dactest

#endif  // TESTS_DACOUT_TRACE_ROWS_H
