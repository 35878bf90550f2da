// The pause observer, shared by every platform implementation.
//
// Setting another observer (or none) returns only once no thread is inside
// the observer it replaced, so that whoever removes an observer may free
// its context at once. The calls in flight are counted by generation: every
// change of observer begins a new one, and the setter waits until the
// generation it closed has no call left. Two counters suffice, one for
// even and one for odd generations: a setter that closes generation g waits
// for the counter of g's parity, which holds g's calls and, if more setters
// follow at once, those of g + 2, g + 4, ...; it may then wait a little
// longer than needed, never too little. An observer that sets the observer
// itself does not wait for its own call.
#include <cstdint>

#include "platform/kernel.h"
#include "platform/observer_sync.h"

namespace sidedrv::platform {
namespace {

PauseObserver observerCallback = nullptr;
void* observerContext = nullptr;
std::uint32_t generation = 0;
std::uint32_t callsInside[2] = {0, 0};

// Holds the observer's lock while it lives.
struct Held {
  Held() { observer_sync::Lock(); }
  ~Held() { observer_sync::Unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace

void SetPauseObserver(PauseObserver observer, void* context) {
  const Held held;
  observerCallback = observer;
  observerContext = context;
  const std::uint32_t closed = generation & 1u;
  ++generation;
  const std::uint32_t own = observer_sync::InsideParity() == static_cast<int>(closed) ? 1u : 0u;
  while (callsInside[closed] > own) observer_sync::WaitWoken();
}

void NotifyPause(std::uint32_t milliseconds) {
  PauseObserver callback;
  void* context;
  std::uint32_t parity;
  {
    const Held held;
    callback = observerCallback;
    context = observerContext;
    if (callback == nullptr) return;
    parity = generation & 1u;
    ++callsInside[parity];
  }
  // Leaving counts also when the observer is left by an exception.
  struct Leave {
    std::uint32_t parity;
    int outer;
    ~Leave() {
      observer_sync::SetInsideParity(outer);
      const Held held;
      if (--callsInside[parity] == 0) observer_sync::WakeAll();
    }
  } leave{parity, observer_sync::InsideParity()};
  observer_sync::SetInsideParity(static_cast<int>(parity));
  callback(context, milliseconds);
}

}  // namespace sidedrv::platform
