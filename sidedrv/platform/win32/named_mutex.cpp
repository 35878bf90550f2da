// Named mutexes: CreateMutexA, WaitForSingleObject, ReleaseMutex.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "mdacout_internal/win32/system_name.h"
#include "platform/kernel.h"

namespace sidedrv::platform {

KernelHandle CreateNamedMutex(const char* name, KernelFailure* failure) {
  char systemName[win32::kSystemNameSize];
  if (!win32::SystemName(name, systemName)) {
    if (failure != nullptr) *failure = {"name", ERROR_INVALID_NAME};
    return nullptr;
  }
  // Default security, not owned: opens the mutex if another process made it.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, systemName);
  if (mutex == nullptr && failure != nullptr) {
    *failure = {"create", static_cast<int>(GetLastError())};
  }
  return mutex;
}

WaitOutcome WaitMutex(KernelHandle mutex) {
  if (mutex == nullptr) return WaitOutcome::Failed;
  switch (WaitForSingleObject(mutex, INFINITE)) {
    case WAIT_OBJECT_0: return WaitOutcome::Acquired;
    case WAIT_ABANDONED:
      // The owner ended holding it; the caller owns it now.
      return WaitOutcome::Abandoned;
    default: return WaitOutcome::Failed;
  }
}

bool ReleaseNamedMutex(KernelHandle mutex) {
  if (mutex == nullptr) return false;
  return ReleaseMutex(mutex) != FALSE;
}

MutexHold TakeMutex(KernelHandle mutex) { return {WaitMutex(mutex), mutex}; }

bool ReleaseMutexHold(KernelHandle mutex, void*) { return ReleaseNamedMutex(mutex); }

}  // namespace sidedrv::platform
