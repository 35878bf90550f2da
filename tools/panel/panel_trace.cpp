/*
 * Keeps the newest trace entries as numbered text rows, dropping the oldest beyond a fixed
 * capacity, and lists them newest first for the page.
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

void TraceLog::Add(const std::vector<emu::TraceEntry>& entries) {
  for (const emu::TraceEntry& entry : entries) {
    // Numbers start at 1 and are not reused after a drop, so a row keeps its number while older
    // ones leave.
    rows_.push_back(Row{++nextSeq_, entry.kind, entry.repeat, emu::FormatEntryWithNote(entry)});
    if (rows_.size() > capacity_) {
      rows_.pop_front();
      ++dropped_;
    }
  }
}

Json TraceLog::NewestFirst(std::size_t limit) const {
  Json list = Json::array();
  // Walks from the back, so the limit cuts off the oldest rows.
  for (auto row = rows_.rbegin(); row != rows_.rend() && list.size() < limit; ++row) {
    list.push_back({{"seq", row->seq}, {"kind", KindName(row->kind)}, {"text", row->text}, {"count", row->count}});
  }
  return list;
}

}  // namespace dacout::panel
