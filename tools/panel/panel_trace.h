// tools/panel/panel_trace.h - the register trace the panel shows: what the
// board recorded, as the tool prints it, kept within a bound.
//
// On a private board the rows are the panel's own; on a shared board they
// come from the board's trace of every process (emu/shared_trace.h), each
// with the process that made it. The board keeps identical requests in a
// row as one entry with a count (a poll of the status register while the
// busy bit stays set); each command starts with its marker. When more than
// `capacity` rows are held, the oldest go and are counted as dropped.
#ifndef TOOLS_PANEL_PANEL_TRACE_H
#define TOOLS_PANEL_PANEL_TRACE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emu/board.h"
#include "emu/shared_trace.h"
#include "tools/report.h"

namespace dacout::panel {

class TraceLog {
 public:
  explicit TraceLog(std::size_t capacity) : capacity_(capacity) {}

  // Add: this process's entries (`pid`) in the order the board recorded them.
  void Add(const std::vector<emu::TraceEntry>& entries, std::uint32_t pid);
  // AddShared: entries of a shared board's trace from SharedSince(Next());
  // the first may be the newest row again, with a larger count. `dropped`:
  // entries the board's trace lost before they were read.
  void AddShared(const std::vector<emu::SharedTraceEntry>& entries, std::uint64_t dropped);
  // Next: the seq of the board's trace to read from next.
  std::uint64_t Next() const { return sharedLast_; }
  // Clear: every row goes (not counted as dropped).
  void Clear();
  // Revision: changes whenever a row is added, changed or cleared.
  std::uint64_t Revision() const { return revision_; }
  std::uint64_t Dropped() const { return dropped_; }
  std::size_t Size() const { return rows_.size(); }
  // NewestFirst: at most `limit` rows, newest first: {seq, kind, text,
  // count, pid, and for requests op, block, reg}, the text as --trace
  // prints it.
  Json NewestFirst(std::size_t limit) const;
  // Text: every row held, oldest first, one line each with its process.
  std::string Text() const;

 private:
  struct Row {
    std::uint64_t seq;
    std::uint64_t sharedSeq;  // 0 on a private board
    std::uint32_t pid;
    emu::TraceEntry entry;
    std::string text;
  };
  void Push(Row row);

  std::size_t capacity_;
  std::deque<Row> rows_;
  std::uint64_t nextSeq_ = 0;
  std::uint64_t revision_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t sharedLast_ = 0;
};

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_PANEL_TRACE_H
