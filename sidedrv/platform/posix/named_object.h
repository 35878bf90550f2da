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

#include <cstddef>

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

// ObjectMemory answers the process-wide mapping of an object that is mapped
// on open, or null if `handle` is no live handle of that kind.
void* ObjectMemory(KernelHandle handle, ObjectKind kind);

// MapObjectView maps the whole object of a mapping handle; the view holds
// the object until UnmapObjectView. Null on failure.
void* MapObjectView(KernelHandle handle);
bool UnmapObjectView(void* view);

// CloseObjectHandle closes a handle of either kind; false if it is none.
bool CloseObjectHandle(KernelHandle handle);

}  // namespace sidedrv::platform::posix

#endif  // SIDEDRV_PLATFORM_POSIX_NAMED_OBJECT_H
