// sidedrv/platform/posix/named_object.cpp - named objects that live exactly
// as long as some process holds them, as Windows kernel objects do; the
// handles that lead to them are in handle_table.h.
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
//   2. fstat: an object of another user, or one that grants anyone else
//      access, is refused here and left exactly as it is (see "Ownership").
//   3. Wait for the gate exclusively.
//   4. fstat: if the object has no link any more, its last holder ended it
//      while we waited; close and start again at 1 (the name is then free,
//      or names a newer object).
//   5. Try the holder byte exclusively, without waiting. If that succeeds,
//      no live process holds the object: it is new, or a leftover of
//      processes that died. Either way make it fresh: truncate to 0 and
//      give it the size with its storage (posix_fallocate, zero-filled), so
//      that no access to its memory can meet a full /dev/shm; set it up (a
//      mutex), then turn the holder lock into a shared one. We are its
//      creator. If any of this fails, unlink it again: nothing half made
//      stays behind.
//      If it fails, some process holds it: take the holder byte shared and
//      attach to the object as it is (a mutex of another layout is refused).
//   6. Release the gate, and register the process in the object if its kind
//      asks for it (a mutex: futex_lock.h).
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
//   either sees the link gone (step 4, retry) or holds the gate before the
//   closer does, and then its shared holder lock makes the closer's step 2
//   fail.
// - A holder lock is dropped only with the descriptor, in the same close
//   that drops the gate, so the last closer always finds the holder byte
//   free and unlinks: an object that every process has closed is gone.
// - Locks belong to open file descriptions and vanish when the process dies,
//   however it dies (SIGKILL included). What a dead process leaves in
//   /dev/shm has a free holder byte, so the next opener takes it for what it
//   is, a leftover, and recreates it in place under the gate (step 5);
//   openers that wait at the gate meanwhile find it linked and held, and
//   attach to the fresh object.
// - Within one process, all gate and holder decisions run under the process
//   lock, so the process never contends with itself for a gate.
#include "platform/posix/named_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "mdacout_internal/object_name.h"
#include "mdacout_internal/posix/byte_lock.h"
#include "mdacout_internal/posix/descriptor.h"
#include "mdacout_internal/posix/owned_alone.h"

namespace sidedrv::platform::posix {

std::atomic<const HandleTable*> liveHandleTable{nullptr};

namespace {

constexpr mode_t kObjectMode = S_IRUSR | S_IWUSR;
// An open starts again only when the object it found was ended under it;
// this bounds the retries should other processes keep doing so.
constexpr int kOpenAttempts = 1000;

}  // namespace

// NamedObject is this process's hold on one named object; its descriptor
// and its process-wide mapping go with it.
struct NamedObject {
  NamedObject() = default;
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;
  ~NamedObject() {
    if (memory != nullptr) ::munmap(memory, size);
  }

  std::string systemName;
  ObjectKind kind{};
  UniqueFd fd;                 // carries this process's shared holder lock
  std::size_t size = 0;        // the object's size
  void* memory = nullptr;      // the process-wide mapping (kinds mapped on open)
  std::size_t holders = 0;     // handles and views of this process
  ObjectCell* cell = nullptr;  // kinds mapped on open
  std::uint32_t (*registerProcess)(int fd, void* memory) = nullptr;
  // Made by the fork handler for the child (see "Fork" below).
  UniqueFd childFd;
  std::uint32_t childSlot = 0;
};

namespace {

struct Registry {
  ProcessMutex lock;
  std::map<std::string, std::unique_ptr<NamedObject>> objects GUARDED_BY(lock);
  std::map<void*, NamedObject*> views GUARDED_BY(lock);
  HandleTable table GUARDED_BY(lock);
};

// The registry once made; null before, and after it was freed at unload.
std::atomic<Registry*> liveRegistry{nullptr};
std::atomic<void (*)()> unloadHook{nullptr};

// Failure: the step that failed and errno as it stands.
KernelFailure Failure(const char* step) { return {step, errno}; }

bool SystemName(const char* name, std::string& out) {
  if (name == nullptr || *name == '\0') return false;
  // "/" and at most NAME_MAX characters: the object is one file name.
  char systemName[NAME_MAX + 2];
  systemName[0] = '/';
  if (!EscapeObjectName(name, systemName + 1, sizeof systemName - 1)) return false;
  out.assign(systemName);
  return true;
}

// MapShared maps `size` bytes of `fd` at a place of the system's choice, or
// exactly at `at` when that is given (and free). Mappings are not inherited
// by fork(): a child maps its own (see "Fork"). errno tells why on failure.
void* MapShared(int fd, std::size_t size, void* at = nullptr) {
  const int flags = MAP_SHARED | (at != nullptr ? MAP_FIXED_NOREPLACE : 0);
  void* memory = ::mmap(at, size, PROT_READ | PROT_WRITE, flags, fd, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (at != nullptr && memory != at) {
    ::munmap(memory, size);
    errno = EEXIST;
    return nullptr;
  }
  if (::madvise(memory, size, MADV_DONTFORK) != 0) {
    const int saved = errno;
    ::munmap(memory, size);
    errno = saved;
    return nullptr;
  }
  return memory;
}

// MakeFresh turns the object of `fd`, on which we hold the gate and the
// exclusive holder lock, into a new one of `size` zero bytes whose storage
// is allocated. Answers the failure, or no step.
KernelFailure MakeFresh(const ObjectType& type, int fd, std::size_t size, NamedObject& object) {
  if (::fchmod(fd, kObjectMode) != 0) return Failure("set the mode of");
  if (::ftruncate(fd, 0) != 0) return Failure("empty");
  // posix_fallocate answers the error instead of setting errno.
  if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); error != 0) {
    return {"allocate the storage of", error};
  }
  object.size = size;
  if (type.mappedOnOpen) {
    object.memory = MapShared(fd, size);
    if (object.memory == nullptr) return Failure("map");
    if (type.initialise != nullptr && !type.initialise(object.memory)) return {"set up", 0};
  }
  if (const int error = SetByteLock(fd, F_RDLCK, kHolderByte, false); error != 0) {
    return {"lock", error};
  }
  return {};
}

// Attach joins the live object of `fd`, on which we hold the gate.
KernelFailure Attach(const ObjectType& type, int fd, std::size_t size, NamedObject& object) {
  if (const int error = SetByteLock(fd, F_RDLCK, kHolderByte, true); error != 0) {
    return {"lock", error};
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size < 0) return Failure("inspect");
  const auto existing = static_cast<std::size_t>(status.st_size);
  if (existing < size || (type.mappedOnOpen && existing != size)) {
    return {"use", 0, "it has another size"};
  }
  object.size = existing;
  if (type.mappedOnOpen) {
    object.memory = MapShared(fd, existing);
    if (object.memory == nullptr) return Failure("map");
    if (type.recognise != nullptr && !type.recognise(object.memory)) {
      return {"use", 0, "it has another layout"};
    }
  }
  return {};
}

// OpenSystemObject runs the open protocol described at the top of the file.
// On success `object` holds the descriptor, `created` tells whether this
// call made the object fresh, and the answer has no step.
KernelFailure OpenSystemObject(const ObjectType& type, std::size_t size, NamedObject& object, bool& created) {
  const char* name = object.systemName.c_str();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    UniqueFd fd = OpenSharedObject(name, O_RDWR | O_CREAT, kObjectMode);
    if (!fd) return Failure("open");
    // Ownership. Only an object of the effective user that grants no one
    // else any access is used (owned_alone.h); any other is refused before
    // any lock is taken on it, and is never changed, truncated or unlinked.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return Failure("inspect");
    if (!OwnedByUsAlone(status)) {
      return {"use", 0, "it belongs to another user or grants others access"};
    }
    if (const int error = SetByteLock(fd.get(), F_WRLCK, kGateByte, true); error != 0) {
      return {"lock", error};
    }
    if (::fstat(fd.get(), &status) != 0) return Failure("inspect");
    if (status.st_nlink == 0) continue;  // ended by its last holder while we waited: look again
    KernelFailure failure;
    if (SetByteLock(fd.get(), F_WRLCK, kHolderByte, false) == 0) {
      failure = MakeFresh(type, fd.get(), size, object);
      created = failure.step == nullptr;
      // Leave nothing half made behind; we are its only holder.
      if (!created) ::shm_unlink(name);
    } else {
      failure = Attach(type, fd.get(), size, object);
      // If not, others hold it, so it lives on without us.
    }
    if (failure.step == nullptr) {
      SetByteLock(fd.get(), F_UNLCK, kGateByte, false);
      if (type.registerProcess != nullptr) {
        object.cell->slot.store(type.registerProcess(fd.get(), object.memory), std::memory_order_relaxed);
        if (object.cell->slot.load(std::memory_order_relaxed) == 0) {
          failure = {"use", 0, "every process slot of it is taken"};
        }
      }
    }
    if (failure.step != nullptr) {
      if (object.memory != nullptr) ::munmap(object.memory, object.size);
      object.memory = nullptr;
      return failure;  // closing fd drops its locks; a creator's unlink is done
    }
    object.fd = std::move(fd);
    return {};
  }
  return {"open", 0, "it keeps being ended while it is opened"};
}

// EndHold ends this process's hold on the open `object`: if no other
// process holds it, its name is removed under its gate. If the gate cannot
// be had the name stays: a leftover, which the next opener recreates.
// Closing the descriptor (with the object) drops the locks.
void EndHold(NamedObject& object) {
  if (!object.fd) return;
  if (SetByteLock(object.fd.get(), F_WRLCK, kGateByte, true) == 0 &&
      SetByteLock(object.fd.get(), F_WRLCK, kHolderByte, false) == 0) {
    ::shm_unlink(object.systemName.c_str());
  }
}

// LetGo ends this process's hold on `object` when its last handle or view
// goes, and ends the object if no other process holds it.
void LetGo(Registry& registry, NamedObject* object) REQUIRES(registry.lock) {
  if (--object->holders > 0) return;
  const auto found = registry.objects.find(object->systemName);
  if (object->cell != nullptr) registry.table.GiveBackCell(object->cell);
  if (object->memory != nullptr) ::munmap(object->memory, object->size);
  object->memory = nullptr;
  EndHold(*object);
  registry.objects.erase(found);  // closes the descriptor
}

// FindOrOpen answers this process's hold on the object `systemName`, opening
// it if the process holds it not yet; null, and why in *failure, if it
// cannot be had as asked.
NamedObject* FindOrOpen(Registry& registry, const ObjectType& type, const std::string& systemName,
                        std::size_t size, bool& created, KernelFailure& failure) REQUIRES(registry.lock) {
  const auto found = registry.objects.find(systemName);
  if (found != registry.objects.end()) {
    NamedObject* object = found->second.get();
    if (object->kind != type.kind || object->size < size || (type.mappedOnOpen && object->size != size)) {
      failure = {"use", 0, "this process holds it with another kind or size"};
      return nullptr;
    }
    return object;
  }
  auto object = std::make_unique<NamedObject>();
  object->systemName = systemName;
  object->kind = type.kind;
  object->registerProcess = type.registerProcess;
  // A failed allocation gives the cell back and lets go of an object
  // opened already.
  try {
    if (type.mappedOnOpen) object->cell = registry.table.TakeCell();
    failure = OpenSystemObject(type, size, *object, created);
    if (failure.step == nullptr) {
      NamedObject* opened = object.get();
      registry.objects.emplace(systemName, std::move(object));
      if (opened->cell != nullptr) {
        opened->cell->fd.store(opened->fd.get(), std::memory_order_relaxed);
        opened->cell->memory.store(opened->memory, std::memory_order_relaxed);
      }
      return opened;
    }
  } catch (const std::bad_alloc&) {
    // Only the object's own allocations throw, so it is still ours.
    failure = {"keep", ENOMEM};
    if (object->memory != nullptr) ::munmap(object->memory, object->size);
    object->memory = nullptr;
    EndHold(*object);
  }
  if (object->cell != nullptr) registry.table.GiveBackCell(object->cell);
  return nullptr;
}

// Fork. A child of a process that holds objects may go on using them: it
// holds every object in its own right, as if it had opened it itself, so
// that its parent's close cannot end an object it still uses, its own
// close ends one the parent has let go of, and its mutex takes are its own.
// What the child inherits cannot serve: the descriptors share the parent's
// open descriptions (closing the parent's last one would then still find
// the object held, and the child would keep a dead parent's locks alive),
// and the mappings are not inherited at all (MADV_DONTFORK) for the same
// reason, since a mapping holds its description open.
//
// So the parent, before fork and under the process lock (no object can be
// opened or ended meanwhile), opens one new description of each object it
// holds, checks that it is the same object, takes the shared holder lock
// on it and, for a mutex, registers it as a process of its own. A holder
// lock taken while the parent holds the object can neither miss it nor meet
// a closer: the object stays linked under its name until its last holder
// lets go. After fork the parent closes its copies of these descriptors,
// so that they are the child's alone (if fork failed, that ends them). The
// child closes the inherited descriptors (without unlocking: the locks
// belong to the parent's descriptions), maps each object at the address the
// parent had it, so that every pointer into it stays good, and takes the
// new descriptions as its own (released from the parent's records). Its
// mutex cells start with no owner: the child's one thread owns no mutex,
// even if the thread that forked held one (that take is the parent's, and
// its release in the child is refused).
//
// If anything of this fails, the child holds nothing: every inherited handle
// is dead, so each wait answers Failed and the service runs no command
// (never one without the mutex); a block is reached only under the mutex.
//
// The process lock is taken before fork and released after it, in the
// parent and in the child: across three handlers, which the analysis of
// scoped holds cannot follow.
void PrepareChildHolds() NO_THREAD_SAFETY_ANALYSIS {
  Registry* registry = liveRegistry.load();
  if (registry == nullptr) return;
  registry->lock.lock();
  for (auto& entry : registry->objects) {
    NamedObject& object = *entry.second;
    UniqueFd fd = OpenSharedObject(object.systemName.c_str(), O_RDWR, 0);
    struct stat mine {};
    struct stat found {};
    bool ok = fd && ::fstat(object.fd.get(), &mine) == 0 && ::fstat(fd.get(), &found) == 0 &&
              mine.st_dev == found.st_dev && mine.st_ino == found.st_ino &&
              SetByteLock(fd.get(), F_RDLCK, kHolderByte, false) == 0;
    std::uint32_t slot = 0;
    if (ok && object.registerProcess != nullptr) {
      slot = object.registerProcess(fd.get(), object.memory);
      ok = slot != 0;
    }
    object.childFd = ok ? std::move(fd) : UniqueFd();
    object.childSlot = slot;
  }
}

void ForgetChildHolds() NO_THREAD_SAFETY_ANALYSIS {
  Registry* registry = liveRegistry.load();
  if (registry == nullptr) return;
  for (auto& entry : registry->objects) entry.second->childFd.reset();
  registry->lock.unlock();
}

// TakeUpChildHolds: true if every object is now the child's own.
bool TakeUpChildHolds(Registry& registry) REQUIRES(registry.lock) {
  bool ok = true;
  for (auto& entry : registry.objects) {
    NamedObject& object = *entry.second;
    object.fd = std::move(object.childFd);
    if (!object.fd) {
      ok = false;
      continue;
    }
    if (object.memory != nullptr && MapShared(object.fd.get(), object.size, object.memory) == nullptr) {
      ok = false;
    }
    if (object.cell != nullptr) {
      object.cell->fd.store(object.fd.get(), std::memory_order_relaxed);
      object.cell->slot.store(object.childSlot, std::memory_order_relaxed);
      object.cell->ownerThread.store(0, std::memory_order_relaxed);
      object.cell->takes.store(0, std::memory_order_relaxed);
      // The child's threads are new, though they may reuse the parent's
      // thread pointers: none has its thread-end hook armed yet.
      object.cell->armedThread.store(0, std::memory_order_relaxed);
    }
  }
  for (auto& view : registry.views) {
    if (!view.second->fd || MapShared(view.second->fd.get(), view.second->size, view.first) == nullptr) {
      ok = false;
    }
  }
  return ok;
}

void TakeUpHoldsInChild() NO_THREAD_SAFETY_ANALYSIS {
  Registry* registry = liveRegistry.load();
  if (registry == nullptr) return;
  if (!TakeUpChildHolds(*registry)) {
    // Hold nothing rather than part: every handle dies, nothing is unlinked
    // (each object's mapping and descriptor go with it).
    for (auto& view : registry->views) ::munmap(view.first, view.second->size);
    registry->objects.clear();
    registry->views.clear();
    registry->table.ForgetAllHandles();
  }
  registry->lock.unlock();
}

// TheRegistry answers the registry, made on first use; null once it was
// freed at unload.
Registry* TheRegistry() {
  // Made once; freed only at unload, and only if no object is held then.
  [[maybe_unused]] static const bool made = [] {
    auto* registry = new Registry;
    pthread_atfork(PrepareChildHolds, ForgetChildHolds, TakeUpHoldsInChild);
    liveRegistry.store(registry);
    liveHandleTable.store(&registry->table, std::memory_order_release);
    return true;
  }();
  return liveRegistry.load();
}

// Unload. When the library is unloaded (dlclose, or the end of the process)
// its code goes away, so first the unload hook runs: the mutex layer deletes
// its thread-end key, and no thread that ends later calls into the driver or
// into a freed registry. Then the registry is freed if this process holds no
// named object any more: no handle can lead into it then. While objects are
// still held it stays, since a host may close them from its own static
// destructors. One object does both, so that their order does not depend on
// the order in which the linker lays out the driver's static objects.
struct Unload {
  Unload() = default;
  Unload(const Unload&) = delete;
  Unload& operator=(const Unload&) = delete;
  ~Unload() {
    if (void (*hook)() = unloadHook.exchange(nullptr); hook != nullptr) hook();
    Registry* registry = liveRegistry.load();
    if (registry == nullptr) return;
    {
      ProcessLockHold hold(registry->lock);
      if (!registry->objects.empty() || !registry->views.empty()) return;
      liveHandleTable.store(nullptr, std::memory_order_release);
      liveRegistry.store(nullptr);
    }
    delete registry;
  }
} unload;

}  // namespace

ProcessMutex* ProcessLock() {
  Registry* registry = TheRegistry();
  return registry != nullptr ? &registry->lock : nullptr;
}

void SetUnloadHook(void (*hook)()) { unloadHook.store(hook); }

OpenOutcome OpenNamedObject(const ObjectType& type, const char* name, std::size_t size) {
  OpenOutcome outcome;
  if (size == 0) {
    outcome.failure = {"create", 0, "it would have no bytes"};
    return outcome;
  }
  try {
    std::string systemName;
    if (!SystemName(name, systemName)) {
      outcome.failure = {"name", ENAMETOOLONG};
      return outcome;
    }
    Registry* made = TheRegistry();
    if (made == nullptr) {
      outcome.failure = {"open", 0, "the driver is being unloaded"};
      return outcome;
    }
    Registry& registry = *made;
    ProcessLockHold hold(registry.lock);
    HandleSlot* slot = registry.table.TakeSlot();
    if (slot == nullptr) {
      outcome.failure = {"open", EMFILE, "this process has no free handle"};
      return outcome;
    }
    NamedObject* object = FindOrOpen(registry, type, systemName, size, outcome.created, outcome.failure);
    if (object == nullptr) {
      registry.table.GiveBackSlot(slot);
      outcome.created = false;
      return outcome;
    }
    ++object->holders;
    outcome.handle = registry.table.Publish(slot, object, object->kind, object->cell);
    return outcome;
  } catch (const std::bad_alloc&) {
    outcome = {};
    outcome.failure = {"open", ENOMEM};
    return outcome;
  }
}

void ForEachObjectCell(void (*visit)(ObjectCell& cell, void* context), void* context) {
  Registry* registry = liveRegistry.load();
  if (registry == nullptr) return;
  ProcessLockHold hold(registry->lock);
  registry->table.ForEachCell([&](ObjectCell& cell) { visit(cell, context); });
}

void* MapObjectView(KernelHandle handle, KernelFailure* failure) {
  KernelFailure ignored;
  KernelFailure& why = failure != nullptr ? *failure : ignored;
  Registry* made = TheRegistry();
  if (made == nullptr) {
    why = {"map", 0, "the driver is being unloaded"};
    return nullptr;
  }
  Registry& registry = *made;
  ProcessLockHold hold(registry.lock);
  const HandleSlot* slot = registry.table.Find(handle);
  if (slot == nullptr || slot->object->kind != ObjectKind::Mapping) {
    why = {"map", EBADF, "no open mapping handle"};
    return nullptr;
  }
  NamedObject* object = slot->object;
  void* view = MapShared(object->fd.get(), object->size);
  if (view == nullptr) {
    why = Failure("map");
    return nullptr;
  }
  try {
    registry.views.emplace(view, object);
  } catch (const std::bad_alloc&) {
    ::munmap(view, object->size);
    why = {"map", ENOMEM};
    return nullptr;
  }
  ++object->holders;
  return view;
}

bool UnmapObjectView(void* view) {
  Registry* made = TheRegistry();
  if (made == nullptr) return false;  // unloaded
  Registry& registry = *made;
  ProcessLockHold hold(registry.lock);
  const auto found = registry.views.find(view);
  if (found == registry.views.end()) return false;
  NamedObject* object = found->second;
  registry.views.erase(found);
  ::munmap(view, object->size);
  LetGo(registry, object);
  return true;
}

bool CloseObjectHandle(KernelHandle handle) {
  Registry* made = TheRegistry();
  if (made == nullptr) return false;  // unloaded
  Registry& registry = *made;
  ProcessLockHold hold(registry.lock);
  HandleSlot* slot = registry.table.Find(handle);
  if (slot == nullptr) return false;
  NamedObject* object = slot->object;
  registry.table.GiveBackSlot(slot);
  LetGo(registry, object);
  return true;
}

}  // namespace sidedrv::platform::posix
