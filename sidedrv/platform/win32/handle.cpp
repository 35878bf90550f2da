// Closing a mutex or mapping handle: CloseHandle.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/kernel.h"

namespace sidedrv::platform {

bool CloseKernelHandle(KernelHandle handle) {
  if (handle == nullptr) return false;
  return CloseHandle(handle) != FALSE;
}

}  // namespace sidedrv::platform
