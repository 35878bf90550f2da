// sidedrv/platform/posix/handle_table.h - the handles of this process's
// named objects: numbered slots checked without a lock, and the per-process
// cell of each object mapped on open.
//
// A handle is not an address but a number: the index of its slot in the
// table, the kind of its object and the slot's generation, which grows each
// time the slot is given out. The table is made of chunks that are never
// freed while the driver is loaded, so a handle is checked without any lock:
// find the slot by the index (bounded by the table), then compare the slot's
// current value with the handle. A closed handle, one of an earlier
// generation and any other number fail that comparison; only after some
// 2^43 reuses of one slot (2^11 on 32-bit systems) could an old value name a
// newer handle, as Windows reuses handle values too. Each slot of a live
// handle points to the object's cell, which is never freed either.
#ifndef SIDEDRV_PLATFORM_POSIX_HANDLE_TABLE_H
#define SIDEDRV_PLATFORM_POSIX_HANDLE_TABLE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/kernel.h"

namespace sidedrv::platform::posix {

enum class ObjectKind { Mutex, Mapping };

// ObjectCell is what the threads of this process share of one object mapped
// on open, reached from its handles without any lock. The cell of an object
// that ended is kept for the next one, so that even a stale handle never
// leads to freed memory.
//
// For a mutex: `fd` is the open description through which this process
// holds the object and its process slot, `slot` the process's identity in
// the lock word (0: none, the mutex cannot be used), `ownerThread` the
// thread of this process that holds the mutex (its thread pointer, 0 for
// none) and `takes` that thread's count of takes. Only the thread that holds
// the mutex writes these two: it sets them after it has taken the mutex and
// clears them before its last release. `armedThread` is the last thread
// whose thread-end hook was armed through this cell (mutex.cpp).
struct ObjectCell {
  std::atomic<void*> memory{nullptr};  // the process-wide mapping
  std::atomic<int> fd{-1};
  std::atomic<std::uint32_t> slot{0};
  std::atomic<std::uintptr_t> ownerThread{0};
  std::atomic<std::uint32_t> takes{0};
  std::atomic<std::uintptr_t> armedThread{0};
};

struct NamedObject;

// HandleSlot is one entry of the table. `value` and `cell` are read without
// the registry lock; the rest is the registry's.
struct HandleSlot {
  std::atomic<std::uintptr_t> value{0};  // the open handle, 0 while free
  std::atomic<ObjectCell*> cell{nullptr};
  NamedObject* object = nullptr;
  std::uintptr_t index = 0;
  std::uintptr_t generation = 0;
  HandleSlot* nextFree = nullptr;
};

// The layout of a handle's value: index, kind, generation. The generation is
// never zero, so neither is a handle.
inline constexpr unsigned kIndexBits = 20;
inline constexpr unsigned kKindShift = kIndexBits;
inline constexpr unsigned kGenerationShift = kIndexBits + 1;
inline constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
inline constexpr std::size_t kSlotsPerChunk = 256;
inline constexpr std::size_t kChunks = (std::size_t{1} << kIndexBits) / kSlotsPerChunk;

inline std::uintptr_t KindBit(ObjectKind kind) { return kind == ObjectKind::Mapping ? 1 : 0; }

// HandleTable: every change runs under the registry lock (named_object.cpp);
// Find runs without any.
class HandleTable {
 public:
  HandleTable() = default;
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Find answers the slot that `handle` names if it is open, else null.
  // Every read is bounded by the table and of memory never freed.
  HandleSlot* Find(KernelHandle handle) const {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value == 0) return nullptr;
    const std::uintptr_t index = value & kIndexMask;
    HandleSlot* chunk = chunks_[index / kSlotsPerChunk].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    HandleSlot& slot = chunk[index % kSlotsPerChunk];
    return slot.value.load(std::memory_order_acquire) == value ? &slot : nullptr;
  }

  // TakeSlot gives out a free slot; null when the table is full. May throw
  // std::bad_alloc, having taken nothing.
  HandleSlot* TakeSlot();
  void GiveBackSlot(HandleSlot* slot);
  // Publish opens `slot` as a handle of an object of `kind` whose cell is
  // `cell` (null for kinds mapped by each view), with a new generation.
  KernelHandle Publish(HandleSlot* slot, NamedObject* object, ObjectKind kind, ObjectCell* cell);

  // TakeCell gives out a cleared cell. May throw std::bad_alloc, having
  // taken nothing.
  ObjectCell* TakeCell();
  // GiveBackCell clears the cell of an object that ended. A thread that
  // still counted itself its mutex's owner reaches it no more: its handles
  // are closed.
  void GiveBackCell(ObjectCell* cell);

  template <typename Visit>
  void ForEachCell(Visit&& visit) {
    for (CellEntry& entry : cells_) visit(entry.cell);
  }
  // ForgetAllHandles closes every handle at once, allocating nothing: the
  // slots keep their generations, so no value given out before names a
  // handle given out later.
  void ForgetAllHandles();

 private:
  struct CellEntry {
    ObjectCell cell;
    CellEntry* nextFree = nullptr;
  };

  // Chunks made in order, published once made, freed only with the table.
  std::atomic<HandleSlot*> chunks_[kChunks]{};
  std::size_t chunksMade_ = 0;
  HandleSlot* freeSlots_ = nullptr;
  std::deque<CellEntry> cells_;  // never shrinks: cells keep their address
  CellEntry* freeCells_ = nullptr;
};

}  // namespace sidedrv::platform::posix

#endif  // SIDEDRV_PLATFORM_POSIX_HANDLE_TABLE_H
