// emu/shared_trace.h - the trace of a shared board: every process's
// requests, pauses and markers in one bounded ring that lives beside the
// board's state, each entry with the id of the process that recorded it.
//
// The ring is plain data in the board's shared region, guarded by the
// board's state lock; the newest entry replaces the oldest. Identical
// requests of one process in a row are kept as one entry with a count, as
// a process's own trace keeps them, so a long status poll does not push
// everything else out.
#ifndef EMU_SHARED_TRACE_H
#define EMU_SHARED_TRACE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emu/board.h"

namespace emu {

inline constexpr std::size_t kSharedTraceSlots = 4096;

// SharedTraceSlot: one entry, with its text and note cut to the room here.
struct SharedTraceSlot {
  std::uint64_t seq;  // from 1
  std::uint64_t repeat;
  std::uint32_t pid;
  std::uint32_t kind;
  std::uint32_t op;
  std::int32_t block;
  std::uint32_t reg;
  std::uint32_t value;
  std::uint32_t size;
  std::int32_t result;
  std::uint32_t milliseconds;
  char text[164];
  char note[68];
  std::uint32_t reserved;  // the same size on every target: a multiple of 8
};
static_assert(sizeof(SharedTraceSlot) == 288, "one layout of a trace slot on every target");

struct SharedTraceRing {
  std::uint64_t last;  // the seq of the newest entry, 0 while empty
  SharedTraceSlot slots[kSharedTraceSlots];
};
static_assert(sizeof(SharedTraceRing) == 8 + 288 * kSharedTraceSlots,
              "one layout of the ring on every target");

struct SharedTraceEntry {
  std::uint64_t seq;
  std::uint32_t pid;
  TraceEntry entry;
};

// AppendShared: `entry` of process `pid` into the ring (which the caller
// holds locked).
void AppendShared(SharedTraceRing& ring, const TraceEntry& entry, std::uint32_t pid);

// SharedSince: the entries from seq `from` on (with `from` itself, whose
// count may have grown since it was read), oldest first; *dropped counts
// those after `from` that the ring no longer holds. The caller holds the
// ring locked.
std::vector<SharedTraceEntry> SharedSince(const SharedTraceRing& ring, std::uint64_t from,
                                          std::uint64_t* dropped);

}  // namespace emu

#endif  // EMU_SHARED_TRACE_H
