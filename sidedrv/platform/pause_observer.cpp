// The pause observer, shared by every platform implementation.
#include <mutex>

#include "kernel.h"

namespace sidedrv::platform {
namespace {

std::mutex observerLock;
PauseObserver observerCallback = nullptr;
void* observerContext = nullptr;

}  // namespace

void SetPauseObserver(PauseObserver observer, void* context) {
  std::lock_guard<std::mutex> guard(observerLock);
  observerCallback = observer;
  observerContext = context;
}

void NotifyPause(std::uint32_t milliseconds) {
  PauseObserver callback;
  void* context;
  {
    std::lock_guard<std::mutex> guard(observerLock);
    callback = observerCallback;
    context = observerContext;
  }
  if (callback != nullptr) callback(context, milliseconds);
}

}  // namespace sidedrv::platform
