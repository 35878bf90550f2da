// tools/panel/panel_trace.h - the register trace of the panel's session:
// what the board recorded, as the tool prints it, kept within a bound.
//
// The board already keeps identical requests in a row as one entry with a
// count (a poll of the status register while the busy bit stays set); each
// command starts with its marker, so no run of them spans two commands.
// When more than `capacity` rows are held, the oldest go and are counted as
// dropped.
#ifndef TOOLS_PANEL_PANEL_TRACE_H
#define TOOLS_PANEL_PANEL_TRACE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emu/board.h"
#include "tools/report.h"

namespace dacout::panel {

class TraceLog {
 public:
  explicit TraceLog(std::size_t capacity) : capacity_(capacity) {}

  // Add: the entries in the order the board recorded them.
  void Add(const std::vector<emu::TraceEntry>& entries);
  // Revision: changes whenever a row is added.
  std::uint64_t Revision() const { return nextSeq_; }
  std::uint64_t Dropped() const { return dropped_; }
  std::size_t Size() const { return rows_.size(); }
  // NewestFirst: at most `limit` rows, newest first: {seq, kind, text,
  // count}, the text as --trace prints it.
  Json NewestFirst(std::size_t limit) const;

 private:
  struct Row {
    std::uint64_t seq;
    emu::TraceEntry::Kind kind;
    std::uint64_t count;
    std::string text;
  };

  std::size_t capacity_;
  std::deque<Row> rows_;
  std::uint64_t nextSeq_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_PANEL_TRACE_H
