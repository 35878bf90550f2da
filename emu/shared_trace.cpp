#include "emu/shared_trace.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace emu {
namespace {

template <std::size_t N>
void CopyText(char (&to)[N], const std::string& from) {
  const std::size_t size = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), size);
  to[size] = '\0';
}

template <std::size_t N>
std::string TextOf(const char (&from)[N]) {
  return std::string(from, strnlen(from, N));
}

TraceEntry EntryOf(const SharedTraceSlot& slot) {
  TraceEntry entry;
  entry.kind = static_cast<TraceEntry::Kind>(slot.kind);
  entry.op = slot.op;
  entry.block = slot.block;
  entry.reg = slot.reg;
  entry.value = slot.value;
  entry.size = slot.size;
  entry.result = slot.result;
  entry.milliseconds = slot.milliseconds;
  entry.text = TextOf(slot.text);
  entry.note = TextOf(slot.note);
  entry.repeat = slot.repeat;
  return entry;
}

bool Repeats(const SharedTraceSlot& slot, const TraceEntry& entry, std::uint32_t pid) {
  if (entry.kind != TraceEntry::Kind::Request ||
      slot.kind != static_cast<std::uint32_t>(TraceEntry::Kind::Request)) {
    return false;
  }
  char note[sizeof slot.note];
  CopyText(note, entry.note);
  return slot.pid == pid && slot.op == entry.op && slot.block == entry.block && slot.reg == entry.reg &&
         slot.value == entry.value && slot.size == entry.size && slot.result == entry.result &&
         std::strcmp(slot.note, note) == 0;
}

}  // namespace

void AppendShared(SharedTraceRing& ring, const TraceEntry& entry, std::uint32_t pid) {
  if (ring.last > 0) {
    SharedTraceSlot& newest = ring.slots[(ring.last - 1) % kSharedTraceSlots];
    if (newest.seq == ring.last && Repeats(newest, entry, pid)) {
      newest.repeat += entry.repeat;
      return;
    }
  }
  const std::uint64_t seq = ring.last + 1;
  SharedTraceSlot& slot = ring.slots[(seq - 1) % kSharedTraceSlots];
  slot.seq = seq;
  slot.repeat = entry.repeat;
  slot.pid = pid;
  slot.kind = static_cast<std::uint32_t>(entry.kind);
  slot.op = entry.op;
  slot.block = entry.block;
  slot.reg = entry.reg;
  slot.value = entry.value;
  slot.size = entry.size;
  slot.result = entry.result;
  slot.milliseconds = entry.milliseconds;
  CopyText(slot.text, entry.text);
  CopyText(slot.note, entry.note);
  ring.last = seq;
}

std::vector<SharedTraceEntry> SharedSince(const SharedTraceRing& ring, std::uint64_t from,
                                          std::uint64_t* dropped) {
  *dropped = 0;
  std::vector<SharedTraceEntry> entries;
  const std::uint64_t last = ring.last;
  if (last == 0) return entries;
  const std::uint64_t oldest = last > kSharedTraceSlots ? last - kSharedTraceSlots + 1 : 1;
  if (oldest > from + 1) *dropped = oldest - (from + 1);
  const std::uint64_t first = std::max<std::uint64_t>({from, 1, oldest});
  if (first > last) return entries;
  entries.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::uint64_t seq = first; seq <= last; ++seq) {
    const SharedTraceSlot& slot = ring.slots[(seq - 1) % kSharedTraceSlots];
    if (slot.seq != seq) continue;  // a damaged slot is left out
    entries.push_back(SharedTraceEntry{seq, slot.pid, EntryOf(slot)});
  }
  return entries;
}

}  // namespace emu
