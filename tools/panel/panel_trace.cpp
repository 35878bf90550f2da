/*
 * Keeps a bounded queue of trace rows, oldest at the front, and renders it as JSON or plain text.
 * Private entries and shared ones both enter through Push, which numbers and formats them;
 * AddShared also updates the newest row in place when its repeat count has changed. The revision
 * counter moves with each such change, so a caller can compare it to see whether to redraw.
 */
#include "tools/panel/panel_trace.h"

namespace dacout::panel {
namespace {

const char* KindName(emu::TraceEntry::Kind kind) {
  switch (kind) {
    case emu::TraceEntry::Kind::Pause: return "pause";
    case emu::TraceEntry::Kind::Marker: return "marker";
    case emu::TraceEntry::Kind::Request: break;
  }
  return "request";
}

}  // namespace

void TraceLog::Push(Row row) {
  row.seq = ++nextSeq_;
  row.text = emu::FormatEntryWithNote(row.entry);
  rows_.push_back(std::move(row));
  // Trimming after the append keeps the new row and drops the oldest; one row in means at most one
  // row out.
  if (rows_.size() > capacity_) {
    rows_.pop_front();
    ++dropped_;
  }
  ++revision_;
}

void TraceLog::Add(const std::vector<emu::TraceEntry>& entries, std::uint32_t pid) {
  for (const emu::TraceEntry& entry : entries) Push(Row{0, 0, pid, entry, {}});
}

void TraceLog::AddShared(const std::vector<emu::SharedTraceEntry>& entries, std::uint64_t dropped) {
  dropped_ += dropped;
  for (const emu::SharedTraceEntry& shared : entries) {
    if (!rows_.empty() && rows_.back().sharedSeq == shared.seq) {
      Row& newest = rows_.back();
      if (newest.entry.repeat != shared.entry.repeat) {
        newest.entry.repeat = shared.entry.repeat;
        newest.text = emu::FormatEntryWithNote(newest.entry);
        ++revision_;
      }
    } else if (shared.seq > sharedLast_) {
      Push(Row{0, shared.seq, shared.pid, shared.entry, {}});
    }
    // Remembered apart from the rows, so after Clear an entry already seen is not added again when
    // it comes back with a larger count.
    if (shared.seq > sharedLast_) sharedLast_ = shared.seq;
  }
}

// The sequence counters are kept: later rows get fresh numbers, and shared reading goes on from
// where it was.
void TraceLog::Clear() {
  rows_.clear();
  dropped_ = 0;
  ++revision_;
}

Json TraceLog::NewestFirst(std::size_t limit) const {
  Json list = Json::array();
  for (auto row = rows_.rbegin(); row != rows_.rend() && list.size() < limit; ++row) {
    Json json = {{"seq", row->seq},
                 {"kind", KindName(row->entry.kind)},
                 {"text", row->text},
                 {"count", row->entry.repeat},
                 {"pid", row->pid}};
    if (row->entry.kind == emu::TraceEntry::Kind::Request) {
      json["op"] = emu::OperationName(row->entry.op);
      json["block"] = row->entry.block;
      json["reg"] = row->entry.reg;
    }
    list.push_back(std::move(json));
  }
  return list;
}

std::string TraceLog::Text() const {
  std::string text;
  if (dropped_ > 0) text += "# " + std::to_string(dropped_) + " older rows dropped\n";
  for (const Row& row : rows_) text += "[" + std::to_string(row.pid) + "] " + row.text + "\n";
  return text;
}

}  // namespace dacout::panel
