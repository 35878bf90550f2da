// sidedrv/platform/posix/mutex.cpp - named mutexes: the fixed-layout lock of
// futex_lock.h in its own shared memory object, owned by a thread.
//
// The lock word names the owning process; the handle leads to the object's
// cell (handle_table.h), which records the thread of this process that owns
// the mutex, by its thread pointer, and its count of takes. Only the owner
// writes them, so a wait and a release take no lock of their own: a take
// again by the owner only counts, the first take is one compare-and-swap,
// the last release clears the cell and then the word. A release by any
// other thread is refused at the cell, as ReleaseMutex refuses it.
//
// A thread that ends while it still holds mutexes releases them as
// abandoned from the thread-end hook, so the next waiter gets Abandoned at
// once, and a later thread with the same thread pointer owns nothing. A
// forked child's cells start with no owner and no thread armed
// (named_object.cpp).
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "mdacout_internal/posix/futex_lock.h"
#include "platform/kernel.h"
#include "platform/posix/named_object.h"

namespace sidedrv::platform {
namespace {

constexpr posix::ObjectType kMutexType{posix::ObjectKind::Mutex, true, posix::InitialiseMutexObject,
                                       posix::IsMutexObject, posix::RegisterProcessSlot};

// The calling thread's pointer: unique among the live threads of the
// process, and read without a call.
inline std::uintptr_t Self() { return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer()); }

// ReleaseEndingThreadsMutexes runs as a thread that took a mutex ends.
void ReleaseEndingThreadsMutexes(void*) {
  std::uintptr_t self = Self();
  posix::ForEachObjectCell(
      [](posix::ObjectCell& cell, void* context) {
        const std::uintptr_t ending = *static_cast<const std::uintptr_t*>(context);
        if (cell.armedThread.load(std::memory_order_relaxed) == ending) {
          cell.armedThread.store(0, std::memory_order_relaxed);
        }
        if (cell.ownerThread.load(std::memory_order_relaxed) != ending) return;
        cell.takes.store(0, std::memory_order_relaxed);
        cell.ownerThread.store(0, std::memory_order_relaxed);
        if (void* memory = cell.memory.load(std::memory_order_relaxed); memory != nullptr) {
          posix::ReleaseAbandoned(*static_cast<posix::MutexObject*>(memory));
        }
      },
      &self);
}

// The key whose destructor runs ReleaseEndingThreadsMutexes. Plain static
// storage, never destroyed: threads may end during static destruction. It is
// deleted when the driver is unloaded, before the registry is freed
// (named_object.cpp).
struct ThreadEndHook {
  pthread_key_t key{};
  std::atomic<bool> made{false};
};
ThreadEndHook threadEndHook;

void DeleteThreadEndKey() {
  if (threadEndHook.made.exchange(false)) pthread_key_delete(threadEndHook.key);
}

// WatchThreadEnd makes sure that the calling thread's mutexes are released
// when it ends. Each cell remembers the last thread that did this through
// it, so a thread that keeps taking the same mutex does it once.
void WatchThreadEnd(posix::ObjectCell& cell, std::uintptr_t self) {
  if (cell.armedThread.load(std::memory_order_relaxed) == self) return;
  [[maybe_unused]] static const bool keyMade = [] {
    const bool made = pthread_key_create(&threadEndHook.key, ReleaseEndingThreadsMutexes) == 0;
    threadEndHook.made.store(made);
    if (made) posix::SetUnloadHook(DeleteThreadEndKey);
    return made;
  }();
  if (!threadEndHook.made.load(std::memory_order_relaxed)) return;
  if (pthread_getspecific(threadEndHook.key) == nullptr) {
    pthread_setspecific(threadEndHook.key, &threadEndHook);
  }
  cell.armedThread.store(self, std::memory_order_relaxed);
}

}  // namespace

KernelHandle CreateNamedMutex(const char* name, KernelFailure* failure) {
  const posix::OpenOutcome opened = posix::OpenNamedObject(kMutexType, name, sizeof(posix::MutexObject));
  if (opened.handle == nullptr && failure != nullptr) *failure = opened.failure;
  return opened.handle;
}

MutexHold TakeMutex(KernelHandle mutex) {
  posix::ObjectCell* cell = posix::LiveObjectCell(mutex, posix::ObjectKind::Mutex);
  if (cell == nullptr) return {};
  const std::uintptr_t self = Self();
  if (cell->ownerThread.load(std::memory_order_relaxed) == self) {
    cell->takes.store(cell->takes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return {WaitOutcome::Acquired, cell};
  }
  const std::uint32_t slot = cell->slot.load(std::memory_order_relaxed);
  auto* object = static_cast<posix::MutexObject*>(cell->memory.load(std::memory_order_relaxed));
  if (slot == 0 || object == nullptr) return {};
  const posix::TakeResult taken =
      posix::TakeLock(*object, slot, cell->fd.load(std::memory_order_relaxed), posix::ProcessLock);
  WatchThreadEnd(*cell, self);
  cell->takes.store(1, std::memory_order_relaxed);
  cell->ownerThread.store(self, std::memory_order_relaxed);
  // An abandoned mutex is ours now; the data it guards is the caller's to
  // judge, as with an abandoned mutex on Windows.
  return {taken == posix::TakeResult::Abandoned ? WaitOutcome::Abandoned : WaitOutcome::Acquired, cell};
}

WaitOutcome WaitMutex(KernelHandle mutex) { return TakeMutex(mutex).outcome; }

bool ReleaseMutexHold(KernelHandle, void* token) {
  auto* cell = static_cast<posix::ObjectCell*>(token);
  // Not the owner: refused, as ReleaseMutex refuses it.
  if (cell == nullptr || cell->ownerThread.load(std::memory_order_relaxed) != Self()) return false;
  const std::uint32_t takes = cell->takes.load(std::memory_order_relaxed);
  if (takes > 1) {
    cell->takes.store(takes - 1, std::memory_order_relaxed);
    return true;
  }
  cell->takes.store(0, std::memory_order_relaxed);
  cell->ownerThread.store(0, std::memory_order_relaxed);
  posix::KillPoint("cell-cleared-before-release");
  posix::ReleaseLock(*static_cast<posix::MutexObject*>(cell->memory.load(std::memory_order_relaxed)),
                     cell->slot.load(std::memory_order_relaxed));
  return true;
}

bool ReleaseNamedMutex(KernelHandle mutex) {
  return ReleaseMutexHold(mutex, posix::LiveObjectCell(mutex, posix::ObjectKind::Mutex));
}

}  // namespace sidedrv::platform
