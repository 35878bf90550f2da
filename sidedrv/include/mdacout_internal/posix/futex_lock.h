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
// A waiter sets the waiters bit and sleeps on the futex until its next
// liveness deadline, an absolute time on the monotonic clock. Whenever it
// finds the deadline passed, however its wait ended (timed out, woken, a
// handled signal's EINTR, the word changed under it), it asks whether the
// owner's process still holds its slot; if not, it takes the lock over and
// reports it abandoned. The first deadline is at once, on entering the slow
// path (one byte lock tried and given back per contended take, measured no
// slower than a first check 1 ms later: bench/RESULTS.md); each next one
// comes twice as long after the last, from kFirstLivenessCheckMs up to
// kLivenessCheckMs. So a holder killed while
// others wait is taken over within kLivenessCheckMs, and a waiter that
// waits long wakes 1000 / kLivenessCheckMs times a second for one try of a
// byte lock (bench/RESULTS.md gives its CPU time). A waiter does not spin:
// a bounded spin before the sleep was measured no faster under contention
// and slower with 8 processes (bench/RESULTS.md). A thread that ends
// holding the lock while its process lives on releases it as abandoned
// from the thread-end hook (mutex.cpp), and the next taker gets Abandoned
// at once.
//
// The waiters bit stays set once a waiter took the lock from its sleep (it
// cannot know whether others still sleep), and the release after that makes
// one wake call more than needed; a fast-path take then clears it. A count
// of sleepers in the word would spare that call but never heals: a waiter
// killed in its sleep would leave the count up, and every release after it
// would make the call, for the object's whole life.
//
// What this lock cannot see, and so does not guard against:
// - A description shared with another process outside fork (a child made by
//   the raw fork or clone system call, a descriptor passed over a socket)
//   keeps the slot byte held: the owner's slot stays alive, and the lock is
//   not taken over, until that other process ends too.
// - A process of the same user that locks a dead owner's slot byte itself
//   delays the take-over for as long as it holds that byte (it cannot make
//   two holders: a waiter takes over only while holding that byte).
// - 128 processes per object: the 129th process gets no slot
//   (RegisterProcessSlot answers 0), so its open of the object fails
//   ("every process slot of it is taken", named_object.cpp) and its
//   service's commands answer ERR_SERVICE_LOCKED_OUT while the others go on.
// - Another user who makes the object first, as their own, keeps everyone
//   else out of it (the open refuses another user's object) until an
//   administrator removes it; `dacout objects` names it, its owner and the
//   command that removes it.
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
// - No lost wake-up. A waiter sleeps only on the very word it found with the
//   waiters bit set; a release that comes between its look and its sleep
//   changes the word, so the kernel refuses the sleep. A release of a word
//   with the bit wakes one sleeper, which takes the lock with the bit again
//   (so the next release wakes the next) or, if another took it first, sets
//   the bit and sleeps again. A fast-path take of a free word takes it
//   without the bit: a woken waiter is then on its way and sets it. Every
//   sleep also ends at its deadline, so even a wake-up lost to a process
//   killed between its release's exchange and its wake only delays, never
//   strands, a waiter.
// - Deadlines. A waiter's deadline is its own; what the wait answers only
//   decides whether it looks at the word again before the clock is read, so
//   no signal, however often it comes, postpones the liveness check.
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
// - Fork. Before a fork the process opens a fresh description for the
//   child and registers it in a free slot; after it the parent closes that
//   description, so the child alone holds it (named_object.cpp). A lock the
//   parent holds stays the parent's, and the child's threads wait for it as
//   any other process's. The child's cells start with no owner, no takes and no
//   thread armed: its threads may get the parent's thread pointers (glibc
//   reuses the stacks), and a pointer the parent armed or owned with counts
//   for nothing in the child, so every child thread that takes the lock
//   arms its own thread-end hook.
#ifndef MDACOUT_INTERNAL_POSIX_FUTEX_LOCK_H
#define MDACOUT_INTERNAL_POSIX_FUTEX_LOCK_H

#include <atomic>
#include <cstdint>

#include "mdacout_internal/posix/kill_point.h"
#include "mdacout_internal/process_mutex.h"

namespace sidedrv::platform::posix {

inline constexpr std::uint32_t kMutexMagic = 0x584D444Du;  // "MDMX"
inline constexpr std::uint32_t kMutexLayout = 1;
inline constexpr std::uint32_t kProcessSlots = 128;
inline constexpr long kFirstSlotByte = 64;
inline constexpr int kFirstLivenessCheckMs = 1;
inline constexpr int kLivenessCheckMs = 3;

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
TakeResult TakeLockSlowly(MutexObject& object, std::uint32_t slot, int fd, TakeOverLock takeOverLock);
inline TakeResult TakeLock(MutexObject& object, std::uint32_t slot, int fd, TakeOverLock takeOverLock) {
  std::uint32_t expected = 0;
  if (LockWord(object).compare_exchange_strong(expected, slot, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
    KillPoint("taken");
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
  KillPoint("release-before-wake");
  WakeWaiter(object);
}
void ReleaseAbandoned(MutexObject& object);

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_POSIX_FUTEX_LOCK_H
