/*
 * Turns a board trace and a hand-written expectation into the same plain rows, so that checking a
 * sequence is one vector comparison. ExpectTrace converts the trace through ToRows, compares, and
 * on a difference prints both sides through Table and Line. The row builders and ToRows must fill
 * the fields alike, with those a kind does not use left at zero, or equal steps would compare
 * unequal. An entry's note is not carried into its row, so it plays no part in the comparison.
 */
#include "trace_rows.h"

#include <cctype>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace dactest {
namespace {

using Kind = emu::TraceEntry::Kind;

Row Request(std::uint32_t op, std::int32_t block, std::uint32_t reg, std::uint32_t value) {
  return Row{Kind::Request, op, block, reg, value};
}

std::string Line(const Row& row) {
  char text[96];
  switch (row.kind) {
    case Kind::Pause: std::snprintf(text, sizeof text, "pause %u ms", row.value); return text;
    case Kind::Marker: return "marker";
    // Requests leave the switch for the longer format below; the other kinds have already
    // returned.
    case Kind::Request: break;
  }
  std::snprintf(text, sizeof text, "%-11s block %2d reg 0x%03X %s 0x%08X", emu::OperationName(row.op).c_str(),
                row.block, row.reg, row.op == REG_WRITE_BLOCK ? "size " : "value", row.value);
  return text;
}

std::string Table(const std::vector<Row>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    char index[32];
    std::snprintf(index, sizeof index, "%3zu  ", i);
    text += index + Line(rows[i]) + "\n";
  }
  return text.empty() ? "  (no entries)\n" : text;
}

}  // namespace

Row Read(std::int32_t block, std::uint32_t reg, std::uint32_t answered) {
  return Request(REG_READ_INDIRECT, block, reg, answered);
}
Row ReadDirect(std::int32_t block, std::uint32_t reg, std::uint32_t answered) {
  return Request(REG_READ_DIRECT, block, reg, answered);
}
Row Write(std::int32_t block, std::uint32_t reg, std::uint32_t written) {
  return Request(REG_WRITE_INDIRECT, block, reg, written);
}
Row WriteBlock(std::int32_t block, std::uint32_t reg, std::uint32_t size) {
  return Request(REG_WRITE_BLOCK, block, reg, size);
}
// The final 1 is the length in milliseconds, which ToRows also puts in value, so a 2 ms pause in
// the trace does not match this row.
Row Pause() { return Row{Kind::Pause, 0, 0, 0, 1}; }

std::vector<Row> ToRows(const std::vector<emu::TraceEntry>& trace) {
  std::vector<Row> rows;
  rows.reserve(trace.size());
  for (const emu::TraceEntry& entry : trace) {
    switch (entry.kind) {
      case Kind::Pause: rows.push_back(Row{Kind::Pause, 0, 0, 0, entry.milliseconds}); break;
      case Kind::Marker: rows.push_back(Row{Kind::Marker, 0, 0, 0, 0}); break;
      case Kind::Request:
        rows.push_back(Request(entry.op, entry.block, entry.reg,
                               entry.op == REG_WRITE_BLOCK ? entry.size : entry.value));
        break;
    }
  }
  return rows;
}

void ExpectTrace(const std::vector<emu::TraceEntry>& trace, const std::vector<Row>& expected) {
  const std::vector<Row> actual = ToRows(trace);
  if (actual == expected) return;
  // The four-iterator form stops at the end of the shorter table. With 5 actual rows whose first 3
  // equal all 3 expected ones, it reports row 3, the first surplus row.
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto first = static_cast<std::size_t>(differ.first - actual.begin());
  // This failure is not fatal: the calling test goes on after it.
  ADD_FAILURE() << "the trace differs from row " << first << " on\n"
                << "expected " << expected.size() << " rows:\n"
                << Table(expected) << "actual " << actual.size() << " rows:\n"
                << Table(actual);
}

std::vector<Row> Concat(std::initializer_list<std::vector<Row>> parts) {
  std::vector<Row> rows;
  for (const std::vector<Row>& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
void PrintTo(const Row& row, std::ostream* out) { *out << Line(row); }

// For example, "lead: 0x10, on" becomes "lead_0x10_on". Descriptions that differ only in
// punctuation give the same name, while GoogleTest needs the names within one instantiation to be
// distinct.
std::string RowName(const std::string& text) {
  std::string name;
  for (const char c : text) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for non-ASCII text.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace dactest
