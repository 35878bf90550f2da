// sidedrv/platform/posix/mutex.cpp - named mutexes: a robust, recursive,
// process-shared pthread mutex in its own shared memory object.
//
// Robust: when the owning thread ends while it holds the mutex (its process
// killed included), the kernel hands the mutex to the next waiter with
// EOWNERDEAD, which is the abandoned mutex of Windows. Recursive: the owner
// may take it again, and each take needs its own release. The mutex sits at
// one address per process (named_object.cpp maps it once), since the robust
// list of a thread records the address at which it took the mutex.
//
// Wait and release take no lock of their own: the handle leads to the
// object's cell (named_object.h), which records the thread of this process
// that owns the mutex and its count of takes. A release by any other thread
// is refused there, before it reaches the mutex. Every wait goes to the
// pthread mutex, a retake by the owner included, so that who holds it is
// always the mutex's own word; the cell only counts. The cell's owner is
// cleared when a thread ends while it still holds mutexes, since a later
// thread may get the same pthread_t. A forked child's cells start cleared
// (named_object.cpp), so the child owns nothing.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "../kernel.h"
#include "named_object.h"

namespace sidedrv::platform {
namespace {

bool InitialiseMutex(void* memory) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

constexpr posix::ObjectType kMutexType{posix::ObjectKind::Mutex, true, InitialiseMutex};

bool IsOwner(const posix::ObjectCell& cell, pthread_t self) {
  const pthread_t owner = cell.owner.load(std::memory_order_relaxed);
  return owner != pthread_t{} && pthread_equal(owner, self) != 0;
}

// ForgetOwnerships runs as a thread ends, if it ever took a mutex: what the
// thread still owns is left to the robust mutex to hand on as abandoned.
void ForgetOwnerships(void*) {
  pthread_t self = pthread_self();
  posix::ForEachObjectCell(
      [](posix::ObjectCell& cell, void* context) {
        if (!IsOwner(cell, *static_cast<const pthread_t*>(context))) return;
        cell.takes.store(0, std::memory_order_relaxed);
        cell.owner.store(pthread_t{}, std::memory_order_relaxed);
      },
      &self);
}

// The key whose destructor runs ForgetOwnerships when a thread that took a
// mutex ends. Plain static storage, never destroyed: threads may end during
// static destruction.
struct ThreadEndHook {
  pthread_key_t key{};
  std::atomic<bool> made{false};
};
ThreadEndHook threadEndHook;

// WatchThreadEnd makes sure that ForgetOwnerships runs when the calling
// thread ends. (A function-local static, not std::call_once, which touches
// thread-local storage on every call.)
void WatchThreadEnd() {
  [[maybe_unused]] static const bool keyMade = [] {
    const bool made = pthread_key_create(&threadEndHook.key, ForgetOwnerships) == 0;
    threadEndHook.made.store(made);
    return made;
  }();
  if (threadEndHook.made.load(std::memory_order_relaxed) &&
      pthread_getspecific(threadEndHook.key) == nullptr) {
    pthread_setspecific(threadEndHook.key, &threadEndHook);
  }
}

// When the library is unloaded its code goes away, so the key goes first:
// a thread that ends later must not call into unmapped code.
struct ThreadEndHookRelease {
  ThreadEndHookRelease() = default;
  ThreadEndHookRelease(const ThreadEndHookRelease&) = delete;
  ThreadEndHookRelease& operator=(const ThreadEndHookRelease&) = delete;
  ~ThreadEndHookRelease() {
    if (threadEndHook.made.exchange(false)) pthread_key_delete(threadEndHook.key);
  }
} threadEndHookRelease;

}  // namespace

KernelHandle CreateNamedMutex(const char* name) {
  return posix::OpenNamedObject(kMutexType, name, sizeof(pthread_mutex_t)).handle;
}

WaitOutcome WaitMutex(KernelHandle mutex) {
  posix::ObjectCell* cell = posix::LiveObjectCell(mutex, posix::ObjectKind::Mutex);
  if (cell == nullptr) return WaitOutcome::Failed;
  auto* pm = static_cast<pthread_mutex_t*>(cell->memory.load(std::memory_order_relaxed));
  const int locked = pthread_mutex_lock(pm);
  if (locked != 0 && locked != EOWNERDEAD) return WaitOutcome::Failed;
  const pthread_t self = pthread_self();
  if (locked == 0 && IsOwner(*cell, self)) {
    cell->takes.store(cell->takes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return WaitOutcome::Acquired;
  }
  // The first take, or a take-over from an owner that ended: whatever the
  // cell still says of the earlier owner no longer counts.
  WatchThreadEnd();
  cell->takes.store(1, std::memory_order_relaxed);
  cell->owner.store(self, std::memory_order_relaxed);
  if (locked == 0) return WaitOutcome::Acquired;
  // Ours now, once marked consistent again; the data it guards is the
  // caller's to judge, as with an abandoned mutex on Windows. Should that
  // fail, the take still stands and needs its release.
  return pthread_mutex_consistent(pm) == 0 ? WaitOutcome::Abandoned : WaitOutcome::Failed;
}

bool ReleaseNamedMutex(KernelHandle mutex) {
  posix::ObjectCell* cell = posix::LiveObjectCell(mutex, posix::ObjectKind::Mutex);
  if (cell == nullptr) return false;
  // Not the owner: refused, as ReleaseMutex refuses it.
  if (!IsOwner(*cell, pthread_self())) return false;
  const std::size_t takes = cell->takes.load(std::memory_order_relaxed);
  if (takes == 0) return false;
  cell->takes.store(takes - 1, std::memory_order_relaxed);
  if (takes == 1) cell->owner.store(pthread_t{}, std::memory_order_relaxed);
  auto* pm = static_cast<pthread_mutex_t*>(cell->memory.load(std::memory_order_relaxed));
  if (pthread_mutex_unlock(pm) == 0) return true;
  // Still held: the take stands.
  cell->takes.store(takes, std::memory_order_relaxed);
  cell->owner.store(pthread_self(), std::memory_order_relaxed);
  return false;
}

}  // namespace sidedrv::platform
