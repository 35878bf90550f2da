// sidedrv/platform/posix/named_object.cpp - named objects that live exactly
// as long as some process holds them, as Windows kernel objects do.
//
// Each object is one POSIX shared memory object, "/" + the escaped name
// ("/fm_DAC0_5", "/mutex_DAC0_5"). Its lifetime is kept by two one-byte
// open-file-description locks (F_OFD_SETLK) on that same object; the locks
// are advisory and lie beside the data, so they neither change the size nor
// touch the bytes:
//
//   byte 0, the gate:   taken exclusively around every decision to create,
//                       open or end the object;
//   byte 1, the holder: held shared by every process that holds the object
//                       (one open file description per process and object).
//
// Open (create or attach):
//   1. shm_open(name, O_CREAT|O_RDWR, 0600), giving the object under the
//      name now, or a new empty one.
//   2. Wait for the gate exclusively.
//   3. fstat: if the object has no link any more, its last holder ended it
//      while we waited; close and start again at 1 (the name is then free,
//      or names a newer object).
//   4. Try the holder byte exclusively, without waiting. If that succeeds,
//      no live process holds the object: it is new, or a leftover of
//      processes that died. Either way make it fresh: mode 0600, truncate
//      to 0 and extend to the size (zero-filled), set it up (a mutex), then
//      turn the holder lock into a shared one. We are its creator.
//      If it fails, some process holds it: take the holder byte shared and
//      attach to the object as it is.
//   5. Release the gate.
// Close (the process's last handle or view of the object):
//   1. Wait for the gate exclusively.
//   2. Try to turn our shared holder lock into an exclusive one, without
//      waiting. If that succeeds, no other process holds the object: unlink
//      the name.
//   3. Close the descriptor, which drops the gate and the holder lock at once.
//
// Why this is free of races:
// - Every unlink happens under the gate of the object it removes, and only
//   while the unlinker holds the gate does it decide. An opener decides only
//   under the same gate, after it has checked that its object is still
//   linked, so it can never attach to an object that has been ended: it
//   either sees the link gone (step 3, retry) or holds the gate before the
//   closer does, and then its shared holder lock makes the closer's step 2
//   fail.
// - A holder lock is dropped only with the descriptor, in the same close
//   that drops the gate, so the last closer always finds the holder byte
//   free and unlinks: an object that every process has closed is gone.
// - Locks belong to open file descriptions and vanish when the process dies,
//   however it dies (SIGKILL included). What a dead process leaves in
//   /dev/shm has a free holder byte, so the next opener takes it for what it
//   is, a leftover, and recreates it in place under the gate (step 4);
//   openers that wait at the gate meanwhile find it linked and held, and
//   attach to the fresh object.
// - Within one process, all gate and holder decisions run under the
//   registry lock, so the process never contends with itself for a gate.
//
// Children made by fork() inherit neither handles nor views, as on Windows:
// mappings are marked MADV_DONTFORK and the child drops the inherited
// descriptors at once (without unlocking, which would drop the parent's
// locks), so an inherited descriptor never keeps an object alive.
//
// Handles. A handle is not an address but a number: the index of its slot
// in this process's handle table, the kind of its object and the slot's
// generation, which grows each time the slot is given out. The table is
// made of chunks that are never freed, so a handle is checked without any
// lock: find the slot by the index (bounded by the table), then compare the
// slot's current value with the handle. A closed handle, one of an earlier
// generation, a forked child's inherited one and any other number fail that
// comparison; only after some 2^43 reuses of one slot (2^11 on 32-bit
// systems) could an old value name a newer handle, as Windows reuses
// handle values too. Each slot of a live handle points to the object's cell
// (named_object.h), which is never freed either.
#include "named_object.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "../object_name.h"

#ifndef F_OFD_SETLK
#error "the POSIX kernel services need open-file-description locks (Linux 3.15 or later)"
#endif

namespace sidedrv::platform::posix {
namespace {

constexpr off_t kGateByte = 0;
constexpr off_t kHolderByte = 1;
constexpr mode_t kObjectMode = S_IRUSR | S_IWUSR;
// An open starts again only when the object it found was ended under it;
// this bounds the retries should other processes keep doing so.
constexpr int kOpenAttempts = 1000;

// The layout of a handle's value: index, kind, generation (see the top of
// the file). The generation is never zero, so neither is a handle.
constexpr unsigned kIndexBits = 20;
constexpr unsigned kKindShift = kIndexBits;
constexpr unsigned kGenerationShift = kIndexBits + 1;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
constexpr std::uintptr_t kGenerationMask = ~std::uintptr_t{0} >> kGenerationShift;
constexpr std::size_t kSlotsPerChunk = 256;
constexpr std::size_t kChunks = (std::size_t{1} << kIndexBits) / kSlotsPerChunk;

struct CellEntry {
  ObjectCell cell;
  CellEntry* nextFree = nullptr;
};

// NamedObject is this process's hold on one named object.
struct NamedObject {
  std::string systemName;
  ObjectKind kind;
  int fd;               // carries this process's shared holder lock
  std::size_t size;     // the object's size
  void* memory;         // the process-wide mapping (kinds mapped on open)
  std::size_t holders;  // handles and views of this process
  CellEntry* cell;      // kinds mapped on open
};

// HandleSlot is one entry of the handle table. `value` and `cell` are read
// without the registry lock; the rest is the registry's.
struct HandleSlot {
  std::atomic<std::uintptr_t> value{0};  // the open handle, 0 while free
  std::atomic<ObjectCell*> cell{nullptr};
  NamedObject* object = nullptr;
  std::uintptr_t index = 0;
  std::uintptr_t generation = 0;
  HandleSlot* nextFree = nullptr;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, NamedObject*> objects;
  std::map<void*, NamedObject*> views;
  // The handle table: chunks made in order, published once made, never
  // freed (nor is the registry).
  std::atomic<HandleSlot*> chunks[kChunks]{};
  std::size_t chunksMade = 0;
  HandleSlot* freeSlots = nullptr;
  std::deque<CellEntry> cells;  // never shrinks: cells keep their address
  CellEntry* freeCells = nullptr;
};

Registry& TheRegistry();

std::uintptr_t KindBit(ObjectKind kind) { return kind == ObjectKind::Mapping ? 1 : 0; }

// SlotOf answers the slot that `handle` names if it is open, else null.
// Lock-free: every read is bounded by the table and of memory never freed.
HandleSlot* SlotOf(const Registry& registry, KernelHandle handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0) return nullptr;
  const std::uintptr_t index = value & kIndexMask;
  HandleSlot* chunk = registry.chunks[index / kSlotsPerChunk].load(std::memory_order_acquire);
  if (chunk == nullptr) return nullptr;
  HandleSlot& slot = chunk[index % kSlotsPerChunk];
  return slot.value.load(std::memory_order_acquire) == value ? &slot : nullptr;
}

// TakeSlot gives out a free slot (registry lock held); null when the table
// is full. May throw std::bad_alloc, having taken nothing.
HandleSlot* TakeSlot(Registry& registry) {
  if (registry.freeSlots == nullptr) {
    if (registry.chunksMade == kChunks) return nullptr;
    auto* chunk = new HandleSlot[kSlotsPerChunk];
    for (std::size_t i = kSlotsPerChunk; i-- > 0;) {
      chunk[i].index = registry.chunksMade * kSlotsPerChunk + i;
      chunk[i].nextFree = registry.freeSlots;
      registry.freeSlots = &chunk[i];
    }
    registry.chunks[registry.chunksMade++].store(chunk, std::memory_order_release);
  }
  HandleSlot* slot = registry.freeSlots;
  registry.freeSlots = slot->nextFree;
  slot->nextFree = nullptr;
  return slot;
}

void GiveBackSlot(Registry& registry, HandleSlot* slot) {
  slot->value.store(0, std::memory_order_release);
  slot->cell.store(nullptr, std::memory_order_relaxed);
  slot->object = nullptr;
  slot->nextFree = registry.freeSlots;
  registry.freeSlots = slot;
}

// Publish opens `slot` as a handle of `object`, with a new generation.
KernelHandle Publish(HandleSlot* slot, NamedObject* object) {
  slot->generation = (slot->generation + 1) & kGenerationMask;
  if (slot->generation == 0) slot->generation = 1;
  const std::uintptr_t value = (slot->generation << kGenerationShift) |
                               (KindBit(object->kind) << kKindShift) | slot->index;
  slot->object = object;
  slot->cell.store(object->cell != nullptr ? &object->cell->cell : nullptr,
                   std::memory_order_relaxed);
  slot->value.store(value, std::memory_order_release);
  return reinterpret_cast<KernelHandle>(value);
}

// TakeCell gives out a cleared cell (registry lock held). May throw
// std::bad_alloc, having taken nothing.
CellEntry* TakeCell(Registry& registry) {
  CellEntry* entry = registry.freeCells;
  if (entry == nullptr) return &registry.cells.emplace_back();
  registry.freeCells = entry->nextFree;
  entry->nextFree = nullptr;
  return entry;
}

// GiveBackCell clears a cell of an object that ended. A thread that still
// counted itself its mutex's owner reaches it no more: its handles are
// closed.
void GiveBackCell(Registry& registry, CellEntry* entry) {
  entry->cell.memory.store(nullptr, std::memory_order_relaxed);
  entry->cell.takes.store(0, std::memory_order_relaxed);
  entry->cell.owner.store(pthread_t{}, std::memory_order_relaxed);
  entry->nextFree = registry.freeCells;
  registry.freeCells = entry;
}

// The registry once made, and whether it was released at unload (see
// RegistryRelease below).
Registry* madeRegistry = nullptr;
std::atomic<bool> registryReleased{false};

void LockBeforeFork() {
  if (!registryReleased.load()) TheRegistry().lock.lock();
}
void UnlockAfterForkInParent() {
  if (!registryReleased.load()) TheRegistry().lock.unlock();
}

// DropInheritedInChild makes every inherited handle fail and every cell
// free, allocating nothing: the slots keep their generations, so the values
// that the child inherited name no handle it opens later.
void DropInheritedInChild() {
  if (registryReleased.load()) return;
  Registry& registry = TheRegistry();
  for (auto& entry : registry.objects) {
    // close() and not F_UNLCK: the lock belongs to the description that
    // the parent still has open.
    ::close(entry.second->fd);
    delete entry.second;
  }
  registry.objects.clear();
  registry.views.clear();
  registry.freeSlots = nullptr;
  for (std::size_t c = registry.chunksMade; c-- > 0;) {
    HandleSlot* chunk = registry.chunks[c].load(std::memory_order_relaxed);
    for (std::size_t i = kSlotsPerChunk; i-- > 0;) GiveBackSlot(registry, &chunk[i]);
  }
  registry.freeCells = nullptr;
  for (CellEntry& entry : registry.cells) GiveBackCell(registry, &entry);
  registry.lock.unlock();
}

Registry& TheRegistry() {
  // Never destroyed: services may be torn down by static destructors.
  static Registry* const registry = [] {
    auto* made = new Registry;
    pthread_atfork(LockBeforeFork, UnlockAfterForkInParent, DropInheritedInChild);
    madeRegistry = made;
    return made;
  }();
  return *registry;
}

// RegistryRelease frees the registry when the library is unloaded (dlclose,
// or the end of the process) and this process holds no named object any
// more: no handle can lead into it then. While objects are still held it
// stays, since a host may close them from its own static destructors.
struct RegistryRelease {
  RegistryRelease() = default;
  RegistryRelease(const RegistryRelease&) = delete;
  RegistryRelease& operator=(const RegistryRelease&) = delete;
  ~RegistryRelease() {
    Registry* registry = madeRegistry;
    if (registry == nullptr) return;
    {
      std::lock_guard<std::mutex> guard(registry->lock);
      if (!registry->objects.empty() || !registry->views.empty()) return;
      registryReleased.store(true);
    }
    for (std::size_t c = 0; c < registry->chunksMade; ++c) {
      delete[] registry->chunks[c].load(std::memory_order_relaxed);
    }
    delete registry;
  }
} registryRelease;

// SetLock sets one byte's OFD lock; answers 0 or the errno.
int SetLock(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool SystemName(const char* name, std::string& out) {
  if (name == nullptr || *name == '\0') return false;
  // "/" and at most NAME_MAX characters: the object is one file name.
  char systemName[NAME_MAX + 2];
  systemName[0] = '/';
  if (!EscapeObjectName(name, systemName + 1, sizeof systemName - 1)) return false;
  out.assign(systemName);
  return true;
}

void* MapShared(int fd, std::size_t size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (::madvise(memory, size, MADV_DONTFORK) != 0) {
    ::munmap(memory, size);
    return nullptr;
  }
  return memory;
}

// MakeFresh turns the object of `fd`, on which we hold the gate and the
// exclusive holder lock, into a new one of `size` zero bytes.
bool MakeFresh(const ObjectType& type, int fd, std::size_t size, NamedObject& object) {
  if (::fchmod(fd, kObjectMode) != 0 || ::ftruncate(fd, 0) != 0 ||
      ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    return false;
  }
  object.size = size;
  if (type.mappedOnOpen) {
    object.memory = MapShared(fd, size);
    if (object.memory == nullptr) return false;
    if (type.initialise != nullptr && !type.initialise(object.memory)) {
      ::munmap(object.memory, size);
      object.memory = nullptr;
      return false;
    }
  }
  return SetLock(fd, F_RDLCK, kHolderByte, false) == 0;
}

// Attach joins the live object of `fd`, on which we hold the gate.
bool Attach(const ObjectType& type, int fd, std::size_t size, NamedObject& object) {
  if (SetLock(fd, F_RDLCK, kHolderByte, true) != 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size < 0) return false;
  const auto existing = static_cast<std::size_t>(status.st_size);
  if (existing < size || (type.mappedOnOpen && existing != size)) return false;
  object.size = existing;
  if (type.mappedOnOpen) {
    object.memory = MapShared(fd, existing);
    if (object.memory == nullptr) return false;
  }
  return true;
}

// OpenSystemObject runs the open protocol described at the top of the file.
// On success `object` holds the descriptor and `created` tells whether this
// call made the object fresh.
bool OpenSystemObject(const ObjectType& type, std::size_t size, NamedObject& object,
                      bool& created) {
  const char* name = object.systemName.c_str();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int fd = ::shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, kObjectMode);
    if (fd < 0) return false;
    struct stat status {};
    if (SetLock(fd, F_WRLCK, kGateByte, true) != 0 || ::fstat(fd, &status) != 0) {
      ::close(fd);
      return false;
    }
    if (status.st_nlink == 0) {
      ::close(fd);  // ended by its last holder while we waited: look again
      continue;
    }
    if (SetLock(fd, F_WRLCK, kHolderByte, false) == 0) {
      created = MakeFresh(type, fd, size, object);
      if (!created) {
        // Leave nothing half made behind; we are its only holder.
        ::shm_unlink(name);
        ::close(fd);
        return false;
      }
    } else if (!Attach(type, fd, size, object)) {
      if (object.memory != nullptr) ::munmap(object.memory, object.size);
      object.memory = nullptr;
      ::close(fd);  // others hold it, so it lives on without us
      return false;
    }
    SetLock(fd, F_UNLCK, kGateByte, false);
    object.fd = fd;
    return true;
  }
  return false;
}

// LetGo ends this process's hold on `object` (registry lock held), and ends
// the object if no other process holds it.
void LetGo(Registry& registry, NamedObject* object) {
  if (--object->holders > 0) return;
  registry.objects.erase(object->systemName);
  if (object->cell != nullptr) GiveBackCell(registry, object->cell);
  if (object->memory != nullptr) ::munmap(object->memory, object->size);
  if (SetLock(object->fd, F_WRLCK, kGateByte, true) == 0 &&
      SetLock(object->fd, F_WRLCK, kHolderByte, false) == 0) {
    ::shm_unlink(object->systemName.c_str());
  }
  // If the gate could not be had the name stays: a leftover, which the next
  // opener recreates.
  ::close(object->fd);
  delete object;
}

// FindOrOpen answers this process's hold on the object `systemName`, opening
// it if the process holds it not yet; null if it cannot be had as asked.
NamedObject* FindOrOpen(Registry& registry, const ObjectType& type, const std::string& systemName,
                        std::size_t size, bool& created) {
  const auto found = registry.objects.find(systemName);
  if (found != registry.objects.end()) {
    NamedObject* object = found->second;
    if (object->kind != type.kind || object->size < size ||
        (type.mappedOnOpen && object->size != size)) {
      return nullptr;
    }
    return object;
  }
  auto* object = new NamedObject{systemName, type.kind, -1, 0, nullptr, 0, nullptr};
  try {
    if (type.mappedOnOpen) object->cell = TakeCell(registry);
    if (OpenSystemObject(type, size, *object, created)) {
      registry.objects.emplace(systemName, object);
      if (object->cell != nullptr) {
        object->cell->cell.memory.store(object->memory, std::memory_order_relaxed);
      }
      return object;
    }
  } catch (...) {
    // Out of memory before the object was opened, or while it was filed:
    // the latter leaves this process's hold open until it ends.
  }
  if (object->cell != nullptr && object->fd < 0) GiveBackCell(registry, object->cell);
  if (object->fd < 0) delete object;
  return nullptr;
}

}  // namespace

OpenOutcome OpenNamedObject(const ObjectType& type, const char* name, std::size_t size) {
  if (size == 0) return {};
  try {
    std::string systemName;
    if (!SystemName(name, systemName)) return {};
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    HandleSlot* slot = TakeSlot(registry);
    if (slot == nullptr) return {};  // the handle table is full
    OpenOutcome outcome;
    NamedObject* object = FindOrOpen(registry, type, systemName, size, outcome.created);
    if (object == nullptr) {
      GiveBackSlot(registry, slot);
      return {};
    }
    ++object->holders;
    outcome.handle = Publish(slot, object);
    return outcome;
  } catch (...) {
    return {};  // out of memory
  }
}

ObjectCell* LiveObjectCell(KernelHandle handle, ObjectKind kind) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (((value >> kKindShift) & 1) != KindBit(kind)) return nullptr;
  const HandleSlot* slot = SlotOf(TheRegistry(), handle);
  return slot != nullptr ? slot->cell.load(std::memory_order_relaxed) : nullptr;
}

void ForEachObjectCell(void (*visit)(ObjectCell& cell, void* context), void* context) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (CellEntry& entry : registry.cells) visit(entry.cell, context);
}

void* MapObjectView(KernelHandle handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  const HandleSlot* slot = SlotOf(registry, handle);
  if (slot == nullptr || slot->object->kind != ObjectKind::Mapping) return nullptr;
  NamedObject* object = slot->object;
  void* view = MapShared(object->fd, object->size);
  if (view == nullptr) return nullptr;
  try {
    registry.views.emplace(view, object);
  } catch (...) {
    ::munmap(view, object->size);
    return nullptr;
  }
  ++object->holders;
  return view;
}

bool UnmapObjectView(void* view) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  const auto found = registry.views.find(view);
  if (found == registry.views.end()) return false;
  NamedObject* object = found->second;
  registry.views.erase(found);
  ::munmap(view, object->size);
  LetGo(registry, object);
  return true;
}

bool CloseObjectHandle(KernelHandle handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  HandleSlot* slot = SlotOf(registry, handle);
  if (slot == nullptr) return false;
  NamedObject* object = slot->object;
  GiveBackSlot(registry, slot);
  LetGo(registry, object);
  return true;
}

}  // namespace sidedrv::platform::posix
