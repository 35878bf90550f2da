// The pause observer's lock and thread word with the kernel's primitives: a
// slim reader/writer lock taken exclusively, a condition variable and a TLS
// slot. Neither the C++ thread library nor thread_local is used here: with
// MinGW both bring in the POSIX-thread runtime and its imports.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "platform/observer_sync.h"

namespace sidedrv::platform::observer_sync {
namespace {

SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE woken = CONDITION_VARIABLE_INIT;
INIT_ONCE slotOnce = INIT_ONCE_STATIC_INIT;
DWORD slot = TLS_OUT_OF_INDEXES;

BOOL CALLBACK AllocateSlot(PINIT_ONCE, PVOID, PVOID*) {
  slot = TlsAlloc();
  return TRUE;
}

DWORD Slot() {
  InitOnceExecuteOnce(&slotOnce, AllocateSlot, nullptr, nullptr);
  return slot;
}

}  // namespace

void Lock() { AcquireSRWLockExclusive(&lock); }
void Unlock() { ReleaseSRWLockExclusive(&lock); }
void WaitWoken() { SleepConditionVariableSRW(&woken, &lock, INFINITE, 0); }
void WakeAll() { WakeAllConditionVariable(&woken); }

// The slot holds the parity plus one, so that a thread's first value, a
// null slot, reads as -1. Without a slot (a process that has used up all
// of its TLS slots) every thread counts as inside no call: an observer that
// then sets the observer itself waits for its own call.
int InsideParity() {
  const DWORD index = Slot();
  if (index == TLS_OUT_OF_INDEXES) return -1;
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(TlsGetValue(index))) - 1;
}

void SetInsideParity(int parity) {
  const DWORD index = Slot();
  if (index == TLS_OUT_OF_INDEXES) return;
  TlsSetValue(index, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parity + 1)));
}

}  // namespace sidedrv::platform::observer_sync
