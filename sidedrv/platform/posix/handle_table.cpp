// sidedrv/platform/posix/handle_table.cpp - slots, generations and cells of
// the handle table (see handle_table.h).
#include "platform/posix/handle_table.h"

namespace sidedrv::platform::posix {
namespace {

// Shifting all ones right by the index and kind bits leaves the generation's width: 64 - 21 = 43
// bits on a 64-bit system.
constexpr std::uintptr_t kGenerationMask = ~std::uintptr_t{0} >> kGenerationShift;

}  // namespace

HandleTable::~HandleTable() {
  for (std::size_t c = 0; c < chunksMade_; ++c) {
    delete[] chunks_[c].load(std::memory_order_relaxed);
  }
}

HandleSlot* HandleTable::TakeSlot() {
  if (freeSlots_ == nullptr) {
    if (chunksMade_ == kChunks) return nullptr;
    auto* chunk = new HandleSlot[kSlotsPerChunk];
    // Counting down pushes the highest index first, so the chunk's lowest index is given out
    // first.
    for (std::size_t i = kSlotsPerChunk; i-- > 0;) {
      chunk[i].index = chunksMade_ * kSlotsPerChunk + i;
      chunk[i].nextFree = freeSlots_;
      freeSlots_ = &chunk[i];
    }
    // Pairs with the acquire load in Find: a reader that sees the chunk also sees its slots
    // constructed.
    chunks_[chunksMade_++].store(chunk, std::memory_order_release);
  }
  HandleSlot* slot = freeSlots_;
  freeSlots_ = slot->nextFree;
  slot->nextFree = nullptr;
  return slot;
}

void HandleTable::GiveBackSlot(HandleSlot* slot) {
  // From here on Find rejects the old handle. The generation stays, so that the next Publish forms
  // a different value.
  slot->value.store(0, std::memory_order_release);
  slot->cell.store(nullptr, std::memory_order_relaxed);
  slot->object = nullptr;
  slot->nextFree = freeSlots_;
  freeSlots_ = slot;
}

KernelHandle HandleTable::Publish(HandleSlot* slot, NamedObject* object, ObjectKind kind, ObjectCell* cell) {
  slot->generation = (slot->generation + 1) & kGenerationMask;
  if (slot->generation == 0) slot->generation = 1;
  const std::uintptr_t value =
      (slot->generation << kGenerationShift) | (KindBit(kind) << kKindShift) | slot->index;
  slot->object = object;
  slot->cell.store(cell, std::memory_order_relaxed);
  slot->value.store(value, std::memory_order_release);
  return reinterpret_cast<KernelHandle>(value);
}

ObjectCell* HandleTable::TakeCell() {
  CellEntry* entry = freeCells_;
  if (entry == nullptr) return &cells_.emplace_back().cell;
  freeCells_ = entry->nextFree;
  entry->nextFree = nullptr;
  return &entry->cell;
}

void HandleTable::GiveBackCell(ObjectCell* cell) {
  // The cell is the first member of its entry.
  auto* entry = reinterpret_cast<CellEntry*>(cell);
  cell->memory.store(nullptr, std::memory_order_relaxed);
  cell->fd.store(-1, std::memory_order_relaxed);
  cell->slot.store(0, std::memory_order_relaxed);
  cell->takes.store(0, std::memory_order_relaxed);
  cell->ownerThread.store(0, std::memory_order_relaxed);
  cell->armedThread.store(0, std::memory_order_relaxed);
  entry->nextFree = freeCells_;
  freeCells_ = entry;
}

void HandleTable::ForgetAllHandles() {
  // The list is emptied and rebuilt from every slot, open or free; keeping it would link the free
  // slots twice.
  freeSlots_ = nullptr;
  for (std::size_t c = chunksMade_; c-- > 0;) {
    HandleSlot* chunk = chunks_[c].load(std::memory_order_relaxed);
    for (std::size_t i = kSlotsPerChunk; i-- > 0;) GiveBackSlot(&chunk[i]);
  }
  freeCells_ = nullptr;
  for (CellEntry& entry : cells_) GiveBackCell(&entry.cell);
}

}  // namespace sidedrv::platform::posix
