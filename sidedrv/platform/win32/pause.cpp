// The 1 ms pause: Sleep(1).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/kernel.h"

namespace sidedrv::platform {

void PauseOneMillisecond() {
  Sleep(1);
  NotifyPause(1);
}

}  // namespace sidedrv::platform
