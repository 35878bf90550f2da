// mdacout_internal/object_holders.h - looking at the named objects on the
// machine from outside the processes that hold them: for tools that list
// and clean up what killed processes left behind.
//
// Whether a live process holds an object is the platform layer's own test
// (on POSIX the holder lock of named_object.cpp, never a guess from a name
// or a process id): a process that holds an object holds its lock, and a
// process that dies drops it, however it dies.
#ifndef MDACOUT_INTERNAL_OBJECT_HOLDERS_H
#define MDACOUT_INTERNAL_OBJECT_HOLDERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sidedrv::platform {

enum class Holders {
  Held,     // some live process holds the object
  Free,     // no live process holds it: a leftover
  Absent,   // no such object
  Unknown,  // the object could not be examined (the reason says why)
};

struct ObjectListing {
  std::string name;        // the object's name as the driver gives it ("fm_DAC0_5")
  std::uint64_t size = 0;  // bytes
  Holders holders = Holders::Unknown;
  std::string reason;  // for Unknown
};

// ListingSupported: whether named objects can be listed on this system
// (POSIX: they are files of /dev/shm; Windows keeps no such list, and an
// object there ends with its last holder, so nothing is ever left over).
bool ListingSupported();

// ListObjects: every named object whose name starts with one of `prefixes`,
// sorted by name, each with its size and whether a live process holds it.
std::vector<ObjectListing> ListObjects(const std::vector<std::string>& prefixes);

// QueryHolders: whether a live process holds the object `name`.
Holders QueryHolders(const std::string& name, std::string* reason);

// RemoveIfFree: removes the object `name` when no live process holds it,
// deciding under the object's own gate so that no process can take it
// meanwhile. Answers the state found (Free: it was removed).
Holders RemoveIfFree(const std::string& name, std::string* reason);

// ReadObject: up to `size` bytes from the start of the shared memory
// object `name` into `out`, without holding it; *got tells how many. False
// with a reason when it cannot be opened.
bool ReadObject(const std::string& name, void* out, std::size_t size, std::size_t* got, std::string* reason);

}  // namespace sidedrv::platform

#endif  // MDACOUT_INTERNAL_OBJECT_HOLDERS_H
