// sidedrv/platform/posix/mutex.cpp - named mutexes: a robust, recursive,
// process-shared pthread mutex in its own shared memory object.
//
// Robust: when the owning thread ends while it holds the mutex (its process
// killed included), the kernel hands the mutex to the next waiter with
// EOWNERDEAD, which is the abandoned mutex of Windows. Recursive: the owner
// may take it again, and each take needs its own release. The mutex sits at
// one address per process (named_object.cpp maps it once), since the robust
// list of a thread records the address at which it took the mutex.
//
// Each thread counts its own takes of each mutex, so that a release by a
// thread that holds no take is refused before it reaches the mutex.
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <vector>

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

struct Takes {
  pthread_mutex_t* mutex;
  std::size_t count;
};

// The mutexes that the calling thread holds, with its count of takes.
thread_local std::vector<Takes> heldByThisThread;

Takes* FindTakes(const pthread_mutex_t* mutex) {
  for (Takes& takes : heldByThisThread) {
    if (takes.mutex == mutex) return &takes;
  }
  return nullptr;
}

void ForgetTakes(const Takes* takes) {
  const auto at = heldByThisThread.begin() + (takes - heldByThisThread.data());
  heldByThisThread.erase(at);
}

// A forked child's thread owns nothing: the takes stay with the parent's.
[[maybe_unused]] const int forgetTakesInChild =
    pthread_atfork(nullptr, nullptr, [] { heldByThisThread.clear(); });

}  // namespace

KernelHandle CreateNamedMutex(const char* name) {
  return posix::OpenNamedObject(kMutexType, name, sizeof(pthread_mutex_t)).handle;
}

WaitOutcome WaitMutex(KernelHandle mutex) {
  pthread_mutex_t* pm = MutexOf(mutex);
  if (pm == nullptr) return WaitOutcome::Failed;
  Takes* takes = FindTakes(pm);
  if (takes == nullptr) {
    // Made room for before the wait, so that a take is never lost.
    try {
      takes = &heldByThisThread.emplace_back(Takes{pm, 0});
    } catch (...) {
      return WaitOutcome::Failed;
    }
  }
  WaitOutcome outcome = WaitOutcome::Failed;
  switch (pthread_mutex_lock(pm)) {
    case 0:
      outcome = WaitOutcome::Acquired;
      break;
    case EOWNERDEAD:
      // Ours now, once marked consistent again; the data it guards is the
      // caller's to judge, as with an abandoned mutex on Windows. Should
      // that fail, the take still stands and needs its release.
      outcome = pthread_mutex_consistent(pm) == 0 ? WaitOutcome::Abandoned : WaitOutcome::Failed;
      ++takes->count;
      return outcome;
    default:
      if (takes->count == 0) ForgetTakes(takes);
      return WaitOutcome::Failed;
  }
  ++takes->count;
  return outcome;
}

bool ReleaseNamedMutex(KernelHandle mutex) {
  pthread_mutex_t* pm = MutexOf(mutex);
  if (pm == nullptr) return false;
  Takes* takes = FindTakes(pm);
  // Not the owner, or no take left: refused, as ReleaseMutex refuses it.
  if (takes == nullptr || takes->count == 0) return false;
  if (pthread_mutex_unlock(pm) != 0) return false;
  if (--takes->count == 0) ForgetTakes(takes);
  return true;
}

}  // namespace sidedrv::platform
