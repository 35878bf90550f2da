// The pause observer's lock and thread word with the C++ thread library.
#include "platform/observer_sync.h"

#include <condition_variable>
#include <mutex>

namespace sidedrv::platform::observer_sync {
namespace {

std::mutex lock;
std::condition_variable woken;
thread_local int insideParity = -1;

}  // namespace

void Lock() { lock.lock(); }
void Unlock() { lock.unlock(); }

void WaitWoken() {
  std::unique_lock<std::mutex> held(lock, std::adopt_lock);
  woken.wait(held);
  held.release();
}

void WakeAll() { woken.notify_all(); }

int InsideParity() { return insideParity; }
void SetInsideParity(int parity) { insideParity = parity; }

}  // namespace sidedrv::platform::observer_sync
