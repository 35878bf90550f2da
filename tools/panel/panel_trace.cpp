#include "tools/panel/panel_trace.h"

namespace dacout::panel {
namespace {

// SamePoll: whether `b` repeats the read `a` exactly. Only reads collapse:
// two equal writes are two steps of a command and stay two rows.
bool SamePoll(const emu::TraceEntry& a, const emu::TraceEntry& b) {
  const bool read = a.op == REG_READ_DIRECT || a.op == REG_READ_INDIRECT;
  return read && a.kind == emu::TraceEntry::Kind::Request && b.kind == emu::TraceEntry::Kind::Request &&
         a.op == b.op && a.block == b.block && a.reg == b.reg && a.value == b.value && a.size == b.size &&
         a.result == b.result && a.note == b.note;
}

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
    ++revision_;
    if (!rows_.empty() && SamePoll(rows_.back().entry, entry)) {
      ++rows_.back().count;
      continue;
    }
    rows_.push_back(Row{nextSeq_++, entry, 1, emu::FormatEntryWithNote(entry)});
    if (rows_.size() > capacity_) {
      rows_.pop_front();
      ++dropped_;
    }
  }
}

Json TraceLog::NewestFirst(std::size_t limit) const {
  Json list = Json::array();
  for (auto row = rows_.rbegin(); row != rows_.rend() && list.size() < limit; ++row) {
    list.push_back({{"seq", row->seq},
                    {"kind", KindName(row->entry.kind)},
                    {"text", row->text},
                    {"count", row->count}});
  }
  return list;
}

}  // namespace dacout::panel
