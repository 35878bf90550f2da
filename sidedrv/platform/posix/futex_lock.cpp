// sidedrv/platform/posix/futex_lock.cpp - waiting for, taking over and
// handing on the lock of a named mutex (see futex_lock.h for the design and
// why it is free of races).
#include "mdacout_internal/posix/futex_lock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace sidedrv::platform::posix {
namespace {

// TrySlotByte takes (or gives back) slot `index`'s byte through `fd`,
// without waiting; true if done.
bool TrySlotByte(int fd, std::uint32_t index, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kFirstSlotByte) + static_cast<off_t>(index);
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

constexpr std::int64_t kNsPerMs = 1000000;

// SYS_futex reads the time in the kernel's native layout on each target.
static_assert(sizeof(timespec{}.tv_sec) == sizeof(long), "SYS_futex takes this timespec");

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// FutexWaitUntil sleeps while the word is `expected`, until `deadlineNs` on
// the monotonic clock at the latest (an absolute time: a wait that starts
// again after a signal does not start its time again). What ended the
// sleep does not matter to the caller, who reads the clock. The futex is
// shared between processes: no FUTEX_PRIVATE_FLAG.
void FutexWaitUntil(MutexObject& object, std::uint32_t expected, std::int64_t deadlineNs) {
  timespec deadline{};
  deadline.tv_sec = static_cast<decltype(deadline.tv_sec)>(deadlineNs / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(deadlineNs % 1000000000LL);
  ::syscall(SYS_futex, &object.word, FUTEX_WAIT_BITSET, expected, &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// ClearStaleOwner turns a word that still names slot `slot` (+1) into an
// abandoned free lock; answers whether it did. The caller holds that slot's
// byte, so the owner it names is gone.
bool ClearStaleOwner(MutexObject& object, std::uint32_t slot, std::uint32_t taker) {
  auto word = LockWord(object);
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  while ((seen & kOwnerMask) == slot) {
    const std::uint32_t next = taker != 0 ? (taker | kWaitersBit) : kAbandonedBit;
    if (word.compare_exchange_weak(seen, next, std::memory_order_acquire, std::memory_order_relaxed)) {
      KillPoint(taker != 0 ? "after-takeover-swap" : "after-clearing-stale-owner", Passage::Seldom);
      if (taker == 0 && (seen & kWaitersBit) != 0) WakeWaiter(object);
      return true;
    }
  }
  return false;
}

// TryTakeOver takes the lock over for `slot` if its owner's process (slot
// `ownerSlot`) has let go of the object; true if it did.
bool TryTakeOver(MutexObject& object, std::uint32_t slot, std::uint32_t ownerSlot, int fd,
                 TakeOverLock takeOverLock) {
  ProcessMutex* processLock = takeOverLock();
  if (processLock == nullptr) return false;
  ProcessLockHold oneAtATime(*processLock);
  if (!TrySlotByte(fd, ownerSlot - 1, F_WRLCK)) return false;  // alive
  KillPoint("takeover-holding-dead-byte", Passage::Seldom);
  const bool taken = ClearStaleOwner(object, ownerSlot, slot);
  TrySlotByte(fd, ownerSlot - 1, F_UNLCK);
  return taken;
}

}  // namespace

bool InitialiseMutexObject(void* memory) {
  auto* object = static_cast<MutexObject*>(memory);
  object->magic = kMutexMagic;
  object->layout = kMutexLayout;
  object->slots = kProcessSlots;
  LockWord(*object).store(0, std::memory_order_release);
  return true;
}

bool IsMutexObject(const void* memory) {
  const auto* object = static_cast<const MutexObject*>(memory);
  return object->magic == kMutexMagic && object->layout == kMutexLayout && object->slots == kProcessSlots;
}

std::uint32_t RegisterProcessSlot(int fd, void* memory) {
  auto* object = static_cast<MutexObject*>(memory);
  for (std::uint32_t index = 0; index < kProcessSlots; ++index) {
    if (!TrySlotByte(fd, index, F_WRLCK)) continue;
    KillPoint("registration", Passage::Seldom);
    ClearStaleOwner(*object, index + 1, 0);
    return index + 1;
  }
  return 0;
}

TakeResult TakeLockSlowly(MutexObject& object, std::uint32_t slot, int fd, TakeOverLock takeOverLock) {
  auto word = LockWord(object);
  // The first liveness check comes at once: a waiter that comes after its
  // owner died takes over without sleeping first.
  std::int64_t now = MonotonicNs();
  std::int64_t interval = kFirstLivenessCheckMs * kNsPerMs;
  std::int64_t deadline = now;
  for (;;) {
    std::uint32_t seen = word.load(std::memory_order_relaxed);
    const std::uint32_t owner = seen & kOwnerMask;
    if (owner == 0) {
      // Free, or abandoned. Taken from here with the waiters bit, since
      // others may still sleep: the release then wakes the next.
      if (word.compare_exchange_weak(seen, slot | kWaitersBit, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
        KillPoint("taken-slowly");
        return (seen & kAbandonedBit) != 0 ? TakeResult::Abandoned : TakeResult::Taken;
      }
      continue;
    }
    if (now >= deadline) {
      // Time to ask whether the owner's process still lives (a thread of our
      // own process is alive by definition and releases as abandoned when
      // it ends).
      if (owner != slot && TryTakeOver(object, slot, owner, fd, takeOverLock)) return TakeResult::Abandoned;
      deadline = now + interval;
      interval = std::min<std::int64_t>(interval * 2, kLivenessCheckMs * kNsPerMs);
      continue;
    }
    if ((seen & kWaitersBit) == 0 &&
        !word.compare_exchange_weak(seen, seen | kWaitersBit, std::memory_order_relaxed)) {
      continue;
    }
    KillPoint("before-wait");
    FutexWaitUntil(object, seen | kWaitersBit, deadline);
    now = MonotonicNs();
  }
}

void WakeWaiter(MutexObject& object) {
  ::syscall(SYS_futex, &object.word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void ReleaseAbandoned(MutexObject& object) {
  const std::uint32_t seen = LockWord(object).exchange(kAbandonedBit, std::memory_order_release);
  KillPoint("thread-end-release", Passage::Seldom);
  if ((seen & kWaitersBit) != 0) WakeWaiter(object);
}

}  // namespace sidedrv::platform::posix
