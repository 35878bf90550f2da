// sidedrv/platform/posix/named_object.h - named objects of the POSIX kernel
// services: their names, their holders in this process and their lifetime
// across processes (see named_object.cpp for the mechanism).
//
// Every handle and every view is a holder. A process holds each named object
// through one NamedObject, which counts the process's handles and views of
// it; when the count falls to zero the process lets go of the object, and if
// no other process holds it either, the object ends.
#ifndef SIDEDRV_PLATFORM_POSIX_NAMED_OBJECT_H
#define SIDEDRV_PLATFORM_POSIX_NAMED_OBJECT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mdacout_internal/process_mutex.h"
#include "platform/kernel.h"
#include "platform/posix/handle_table.h"

namespace sidedrv::platform::posix {

// ObjectType tells how the objects of one kind are made.
struct ObjectType {
  ObjectKind kind;
  // Mapped once per process when opened (a mutex must sit at one address in
  // a process); the other kind is mapped by each view.
  bool mappedOnOpen;
  // Sets up a new, zero-filled object in its process-wide mapping; null when
  // zeros are all a new object needs. Answers false on failure.
  bool (*initialise)(void* memory);
  // Whether an existing object's process-wide mapping is one of this kind
  // (its layout); null when any content will do.
  bool (*recognise)(const void* memory);
  // Registers this process in the object through `fd`, the open description
  // it holds the object by; answers the process's identity in the object
  // (never 0), or 0 if it cannot be had. Null for kinds without one.
  std::uint32_t (*registerProcess)(int fd, void* memory);
};

struct OpenOutcome {
  KernelHandle handle = nullptr;  // null on failure
  bool created = false;           // this call made the object (fresh)
  KernelFailure failure;          // why, when the handle is null
};

// OpenNamedObject opens the object that `name` (a Windows name) stands for,
// creating it with `size` zero bytes if no process holds it; a new object
// gets its storage (posix_fallocate) before it is mapped, so that a full
// /dev/shm fails the open, never an access to the memory, and one that
// cannot be made is removed again. An existing object of another kind, of a
// different size or layout (for objects mapped on open), smaller than
// `size`, or that belongs to another user or grants anyone else access, is
// refused and left as it is.
OpenOutcome OpenNamedObject(const ObjectType& type, const char* name, std::size_t size);

// The registry's table once made, null before and after the driver's
// unload: handles are checked against it without any lock.
extern std::atomic<const HandleTable*> liveHandleTable;

// LiveObjectCell answers the cell of the object of `handle`, or null if
// `handle` is no open handle of an object of `kind` mapped on open. It takes
// no lock and reads nothing but this process's handle table, so any value,
// a closed handle's included, is safe to ask about. Closing a handle while
// another thread still uses it is the caller's race, as on Windows.
inline ObjectCell* LiveObjectCell(KernelHandle handle, ObjectKind kind) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (((value >> kKindShift) & 1) != KindBit(kind)) return nullptr;
  const HandleTable* table = liveHandleTable.load(std::memory_order_acquire);
  if (table == nullptr) return nullptr;
  const HandleSlot* slot = table->Find(handle);
  return slot != nullptr ? slot->cell.load(std::memory_order_relaxed) : nullptr;
}

// ProcessLock is the lock that guards opening, closing and the handling of
// fork in this process; a mutex's take-over from a dead process runs under
// it too (futex_lock.h says why). Null once the driver is unloaded.
ProcessMutex* ProcessLock();

// ForEachObjectCell calls `visit` on every cell of the process, under
// ProcessLock (none may open or close meanwhile). Does nothing once the
// driver is unloaded.
void ForEachObjectCell(void (*visit)(ObjectCell& cell, void* context), void* context);

// SetUnloadHook names what runs when the driver is unloaded, before the
// registry is freed (the mutex layer deletes its thread-end key there).
void SetUnloadHook(void (*hook)());

// MapObjectView maps the whole object of a mapping handle; the view holds
// the object until UnmapObjectView. Null on failure, and why in *failure.
void* MapObjectView(KernelHandle handle, KernelFailure* failure);
bool UnmapObjectView(void* view);

// CloseObjectHandle closes a handle of either kind; false if it is none.
bool CloseObjectHandle(KernelHandle handle);

}  // namespace sidedrv::platform::posix

#endif  // SIDEDRV_PLATFORM_POSIX_NAMED_OBJECT_H
