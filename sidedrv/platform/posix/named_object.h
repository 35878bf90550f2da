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

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "../kernel.h"

namespace sidedrv::platform::posix {

enum class ObjectKind { Mutex, Mapping };

// ObjectType tells how the objects of one kind are made.
struct ObjectType {
  ObjectKind kind;
  // Mapped once per process when opened (a mutex must sit at one address in
  // a process); the other kind is mapped by each view.
  bool mappedOnOpen;
  // Sets up a new, zero-filled object in its process-wide mapping; null when
  // zeros are all a new object needs. Answers false on failure.
  bool (*initialise)(void* memory);
};

struct OpenOutcome {
  KernelHandle handle = nullptr;  // null on failure
  bool created = false;           // this call made the object (fresh)
};

// OpenNamedObject opens the object that `name` (a Windows name) stands for,
// creating it with `size` zero bytes if no process holds it. An existing
// object of another kind, of a different size (for objects mapped on open)
// or smaller than `size` is refused.
OpenOutcome OpenNamedObject(const ObjectType& type, const char* name, std::size_t size);

// ObjectCell is what the threads of this process share of one object mapped
// on open, reached from its handles without any lock. Cells are never freed
// while the process runs: the cell of an object that ended is kept for the
// next one, so that even a stale handle never leads to freed memory.
//
// For a mutex, `owner` is the thread of this process that holds it (none:
// a value-initialised pthread_t) and `takes` that thread's count of takes.
// Only the thread that holds the mutex writes them: it sets them after it
// has taken the mutex and clears them before its last release.
static_assert(std::is_integral_v<pthread_t> || std::is_pointer_v<pthread_t>,
              "a zero pthread_t must be able to stand for no thread");
struct ObjectCell {
  std::atomic<void*> memory{nullptr};  // the process-wide mapping
  std::atomic<pthread_t> owner{};
  std::atomic<std::size_t> takes{0};
};

// LiveObjectCell answers the cell of the object of `handle`, or null if
// `handle` is no open handle of an object of `kind` mapped on open. It takes
// no lock and reads nothing but this process's handle table, so any value,
// a closed handle's included, is safe to ask about. Closing a handle while
// another thread still uses it is the caller's race, as on Windows.
ObjectCell* LiveObjectCell(KernelHandle handle, ObjectKind kind);

// ForEachObjectCell calls `visit` on every cell of the process, under the
// lock that guards opening and closing (none may open or close meanwhile).
void ForEachObjectCell(void (*visit)(ObjectCell& cell, void* context), void* context);

// MapObjectView maps the whole object of a mapping handle; the view holds
// the object until UnmapObjectView. Null on failure.
void* MapObjectView(KernelHandle handle);
bool UnmapObjectView(void* view);

// CloseObjectHandle closes a handle of either kind; false if it is none.
bool CloseObjectHandle(KernelHandle handle);

}  // namespace sidedrv::platform::posix

#endif  // SIDEDRV_PLATFORM_POSIX_NAMED_OBJECT_H
