// sidedrv/platform/posix/mutex.cpp - named mutexes: a robust, recursive,
// process-shared pthread mutex in its own shared memory object.
//
// Robust: when the owning thread ends while it holds the mutex (its process
// killed included), the kernel hands the mutex to the next waiter with
// EOWNERDEAD, which is the abandoned mutex of Windows. Recursive: the owner
// may take it again, and each take needs its own release. The mutex sits at
// one address per process (named_object.cpp maps it once), since the robust
// list of a thread records the address at which it took the mutex.
#include <pthread.h>

#include <cerrno>

#include "../kernel.h"
#include "named_object.h"

namespace sidedrv::platform {
namespace {

bool InitialiseMutex(void* memory) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

constexpr posix::ObjectType kMutexType{posix::ObjectKind::Mutex, true, InitialiseMutex};

pthread_mutex_t* MutexOf(KernelHandle mutex) {
  return static_cast<pthread_mutex_t*>(posix::ObjectMemory(mutex, posix::ObjectKind::Mutex));
}

}  // namespace

KernelHandle CreateNamedMutex(const char* name) {
  return posix::OpenNamedObject(kMutexType, name, sizeof(pthread_mutex_t)).handle;
}

WaitOutcome WaitMutex(KernelHandle mutex) {
  pthread_mutex_t* pm = MutexOf(mutex);
  if (pm == nullptr) return WaitOutcome::Failed;
  switch (pthread_mutex_lock(pm)) {
    case 0:
      return WaitOutcome::Acquired;
    case EOWNERDEAD:
      // Ours now, once marked consistent again; the data it guards is the
      // caller's to judge, as with an abandoned mutex on Windows.
      return pthread_mutex_consistent(pm) == 0 ? WaitOutcome::Abandoned : WaitOutcome::Failed;
    default:
      return WaitOutcome::Failed;
  }
}

bool ReleaseNamedMutex(KernelHandle mutex) {
  pthread_mutex_t* pm = MutexOf(mutex);
  // A recursive mutex refuses (EPERM) a release by a thread that does not
  // own it, as ReleaseMutex does.
  return pm != nullptr && pthread_mutex_unlock(pm) == 0;
}

}  // namespace sidedrv::platform
