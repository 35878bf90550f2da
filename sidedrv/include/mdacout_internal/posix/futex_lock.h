// mdacout_internal/posix/futex_lock.h - the lock inside a named mutex's
// object: one layout on every Linux target, a futex to wait on, and the
// hand-over to the next waiter when its owner's process is gone.
//
// The object (16 bytes, fixed-width fields, little-endian as the machine):
//
//   0   magic    kMutexMagic
//   4   layout   kMutexLayout
//   8   slots    kProcessSlots
//   12  word     the lock word, a futex
//
// Process slots. Each process that holds the object registers in one of
// kProcessSlots slots: slot i is the one-byte open-file-description lock at
// byte kFirstSlotByte + i of the object, taken exclusively, without waiting,
// through the description by which the process holds the object, and held
// as long as it holds the object. The slot table is nothing but these
// locks: the kernel gives each slot to one description at a time and takes
// it back when the description ends, however its process ends. So "is the
// process in slot i alive" is a question the kernel answers, never a guess
// from a process id that may have been reused. A full table fails the
// process's set-up.
//
// The lock word:
//
//   bits 0..7   the owner's process slot + 1 (0: no owner)
//   bit  30     abandoned: no owner, and the last one ended holding it
//   bit  31     waiters: some thread may sleep on the futex
//
// The word names the owner's process, which is all another process needs:
// whom to wait for and whose life to ask about. Which thread of that
// process owns it is the process's own business, kept in the process's
// cell (handle_table.h) by thread pointer, next to its count of takes; a
// thread of the owning process that is not the owner waits as any other.
// Take is one compare-and-swap from 0 (or from abandoned) to the own slot;
// release is one compare-and-swap back to 0, or an exchange and a futex
// wake when the waiters bit is set. No robust list is involved: neither one
// of our own (it would replace glibc's and take the host's own mutexes'
// robustness away) nor entries in glibc's.
//
// A waiter sets the waiters bit, sleeps on the futex with a timeout of
// kLivenessCheckMs and, when it wakes without the lock, asks whether the
// owner's process still holds its slot; if not, it takes the lock over and
// reports it abandoned. A thread that ends holding the lock while its
// process lives on releases it as abandoned from the thread-end hook
// (mutex.cpp), and the next taker gets Abandoned at once.
//
// Why this is free of races:
// - Take-over. A waiter takes over from slot s only while it holds slot s's
//   byte itself (taken without waiting, so the try both proves that the
//   owner's description is gone and keeps every newcomer out of slot s), and
//   with one compare-and-swap from the very word it found. While it holds
//   the byte no process can own the lock as slot s, so the word cannot have
//   gone round to the same value (no ABA), and no late release can come:
//   the owner's process has let go of the object, and a release needs a
//   handle of it. Two threads of one process share one description, so
//   their bytes do not exclude each other: take-overs run under the process's
//   take-over lock (TakeOverLock below), one at a time per process.
// - Slot reuse. A process that registers in slot s first clears a word that
//   still names slot s (a compare-and-swap to abandoned): that owner is dead,
//   since slot s was free. Until then a waiter may take the lock over from
//   the dead owner, or the newcomer may clear it; one compare-and-swap wins,
//   the other sees the word changed. So the word never names a live process
//   that does not own the lock.
// - A process that dies while it registers holds either no slot or one that
//   ends with it; one that dies after registering and before clearing a
//   stale owner leaves slot s free again, and waiters take over as before.
// - A thread that ends holding the lock is released by its own thread-end
//   hook, from the process's cell; a process that closes its last handle
//   while one of its threads holds the lock gives up its slot, and the lock
//   passes on as abandoned, as when its owner ends.
#ifndef MDACOUT_INTERNAL_POSIX_FUTEX_LOCK_H
#define MDACOUT_INTERNAL_POSIX_FUTEX_LOCK_H

#include <atomic>
#include <cstdint>

#include "mdacout_internal/process_mutex.h"

namespace sidedrv::platform::posix {

inline constexpr std::uint32_t kMutexMagic = 0x584D444Du;  // "MDMX"
inline constexpr std::uint32_t kMutexLayout = 1;
inline constexpr std::uint32_t kProcessSlots = 128;
inline constexpr long kFirstSlotByte = 64;
inline constexpr int kLivenessCheckMs = 20;

inline constexpr std::uint32_t kOwnerMask = 0xFFu;
inline constexpr std::uint32_t kAbandonedBit = 1u << 30;
inline constexpr std::uint32_t kWaitersBit = 1u << 31;

struct MutexObject {
  std::uint32_t magic;
  std::uint32_t layout;
  std::uint32_t slots;
  std::uint32_t word;
};
static_assert(sizeof(MutexObject) == 16, "one layout on every target");
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

// InitialiseMutexObject writes the header of a new, zero-filled object.
bool InitialiseMutexObject(void* memory);
// IsMutexObject: whether the object has this layout.
bool IsMutexObject(const void* memory);
// RegisterProcessSlot registers the process in the object through `fd`;
// answers its slot + 1, or 0 if every slot is taken.
std::uint32_t RegisterProcessSlot(int fd, void* memory);

enum class TakeResult { Taken, Abandoned };

inline std::atomic_ref<std::uint32_t> LockWord(MutexObject& object) {
  return std::atomic_ref<std::uint32_t>(object.word);
}

// TakeOverLock answers the lock under which the calling process runs its
// take-overs (see "Take-over" above), or null when there is none any more
// (the driver's, once it is unloaded): then no take-over is tried. Each user
// of this lock names its own: the driver its process lock, the emulator's
// shared boards one of theirs.
using TakeOverLock = ProcessMutex* (*)();

// TakeLock takes the lock for process slot `slot` (+1), waiting as long as
// its owner's process lives; `fd` is the process's description of it.
TakeResult TakeLockSlowly(MutexObject& object, std::uint32_t slot, int fd,
                          TakeOverLock takeOverLock);
inline TakeResult TakeLock(MutexObject& object, std::uint32_t slot, int fd,
                           TakeOverLock takeOverLock) {
  std::uint32_t expected = 0;
  if (LockWord(object).compare_exchange_strong(expected, slot, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
    return TakeResult::Taken;
  }
  return TakeLockSlowly(object, slot, fd, takeOverLock);
}

// ReleaseLock gives up a lock that slot `slot` owns; ReleaseAbandoned leaves
// it abandoned, for a thread that ends holding it.
void WakeWaiter(MutexObject& object);
inline void ReleaseLock(MutexObject& object, std::uint32_t slot) {
  std::uint32_t expected = slot;
  if (LockWord(object).compare_exchange_strong(expected, 0, std::memory_order_release,
                                               std::memory_order_relaxed)) {
    return;
  }
  // Only the waiters bit can have changed.
  LockWord(object).exchange(0, std::memory_order_release);
  WakeWaiter(object);
}
void ReleaseAbandoned(MutexObject& object);

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_POSIX_FUTEX_LOCK_H
