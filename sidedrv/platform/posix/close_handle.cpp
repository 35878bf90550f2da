// sidedrv/platform/posix/close_handle.cpp - closing a handle of either kind.
#include "platform/kernel.h"
#include "platform/posix/named_object.h"

namespace sidedrv::platform {

bool CloseKernelHandle(KernelHandle handle) { return posix::CloseObjectHandle(handle); }

}  // namespace sidedrv::platform
