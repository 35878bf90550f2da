// sidedrv/platform/observer_sync.h - the lock, the wake-up and the
// per-thread word that the pause observer needs, one implementation per
// system: the C++ thread library on POSIX, the kernel's own primitives on
// Windows (so that the driver brings no thread runtime of its own there).
#ifndef SIDEDRV_PLATFORM_OBSERVER_SYNC_H
#define SIDEDRV_PLATFORM_OBSERVER_SYNC_H

namespace sidedrv::platform::observer_sync {

// Lock / Unlock: the one lock of the observer's state (not recursive).
void Lock();
void Unlock();
// WaitWoken: with the lock held, releases it until WakeAll (or a spurious
// wake-up) and takes it again before it returns.
void WaitWoken();
// WakeAll: wakes every thread in WaitWoken.
void WakeAll();
// The calling thread's own word: which call of the observer it is inside,
// -1 (the value of every thread at first) when none.
int InsideParity();
void SetInsideParity(int parity);

}  // namespace sidedrv::platform::observer_sync

#endif  // SIDEDRV_PLATFORM_OBSERVER_SYNC_H
