// The clock that bounds waits: GetTickCount64, which counts from system
// start and is not moved with the time of day.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/kernel.h"

namespace sidedrv::platform {

std::uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

}  // namespace sidedrv::platform
