// mdacout_internal/process_mutex.h - the lock a process keeps for itself
// around its own bookkeeping of shared objects: a std::mutex that Clang's
// thread-safety analysis knows as a lock. The driver's named objects guard
// their registry with one; the fixed-layout lock runs its take-overs under
// one (futex_lock.h).
#ifndef MDACOUT_INTERNAL_PROCESS_MUTEX_H
#define MDACOUT_INTERNAL_PROCESS_MUTEX_H

#include <mutex>

#include "mdacout_internal/thread_annotations.h"

namespace sidedrv::platform::posix {

// ProcessMutex: a std::mutex that Clang's thread-safety analysis knows as
// a lock, and ProcessLockHold, its scoped hold.
class CAPABILITY("mutex") ProcessMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY ProcessLockHold {
 public:
  explicit ProcessLockHold(ProcessMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~ProcessLockHold() RELEASE() { mutex_.unlock(); }
  ProcessLockHold(const ProcessLockHold&) = delete;
  ProcessLockHold& operator=(const ProcessLockHold&) = delete;

 private:
  ProcessMutex& mutex_;
};

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_PROCESS_MUTEX_H
