// sidedrv/platform/kernel.h - the kernel services a side driver uses.
//
// The interface follows the Win32 calls it stands for one to one, so that the
// Win32 implementation is a thin wrapper and the POSIX one reproduces the
// same observable behaviour:
//
//   CreateNamedMutex    CreateMutexA(NULL, FALSE, name)
//   WaitMutex           WaitForSingleObject(mutex, INFINITE)
//   ReleaseNamedMutex   ReleaseMutex(mutex)
//   TakeMutex,          the same pair, the release given a token by the
//   ReleaseMutexHold    wait (no second handle look-up on POSIX)
//   CreateNamedMapping  CreateFileMappingA(INVALID_HANDLE_VALUE, NULL,
//                       PAGE_READWRITE, 0, size, name) + GetLastError()
//   MapWholeView        MapViewOfFile(mapping, FILE_MAP_READ|FILE_MAP_WRITE, 0, 0, 0)
//   UnmapView           UnmapViewOfFile(view)
//   CloseKernelHandle   CloseHandle(handle)
//   PauseOneMillisecond Sleep(1)
//   MonotonicMilliseconds GetTickCount64()
//
// Names are given as the driver forms them ("mutex_DAC0_5"); each
// implementation makes them safe for its system (see object_name.h) and adds
// whatever prefix its namespace needs. No system type appears here.
#ifndef SIDEDRV_PLATFORM_KERNEL_H
#define SIDEDRV_PLATFORM_KERNEL_H

#include <cstddef>
#include <cstdint>

namespace sidedrv::platform {

// KernelHandle is an opaque handle of a named object; null means none.
using KernelHandle = void*;

// WaitOutcome mirrors WAIT_OBJECT_0, WAIT_ABANDONED and WAIT_FAILED.
enum class WaitOutcome { Acquired, Abandoned, Failed };

// KernelFailure: why a named object could not be created, opened or
// mapped: the step that failed, in words that are followed by the object's
// name ("open", "allocate the storage of", "map"), the system's error code
// (errno on POSIX, GetLastError on Windows; 0 for none) and, for a refusal
// of the layer's own, what was wrong ("it belongs to another user ...").
struct KernelFailure {
  const char* step = nullptr;
  int code = 0;
  const char* detail = nullptr;
};

// DescribeKernelFailure writes the reason for `failure` into `out` of
// `outSize` bytes, cut to fit: the system's text and symbolic name ("No
// space left on device (ENOSPC)"), and the detail if there is one.
void DescribeKernelFailure(const KernelFailure& failure, char* out, std::size_t outSize);

// CreateNamedMutex creates the named mutex, not owned, or opens it if it
// exists. Answers null on failure, and then why in *failure if given.
KernelHandle CreateNamedMutex(const char* name, KernelFailure* failure = nullptr);

// WaitMutex waits without a time limit until the calling thread owns the
// mutex. The owner may take it again (each take needs its own release). A
// mutex whose owner ended while holding it is taken over (Abandoned).
// Failed: the handle is no open mutex, or the mutex cannot be had (on
// POSIX, in a forked child that could not hold its parent's objects).
WaitOutcome WaitMutex(KernelHandle mutex);

// ReleaseNamedMutex releases one take of the mutex by its owner.
bool ReleaseNamedMutex(KernelHandle mutex);

// MutexHold: the outcome of a wait and a token that the matching release
// hands back, so that a command's release need not look its handle up
// again (POSIX: the mutex's cell in this process; Windows: the handle).
struct MutexHold {
  WaitOutcome outcome = WaitOutcome::Failed;
  void* token = nullptr;
};
// TakeMutex waits as WaitMutex does and answers the token as well.
MutexHold TakeMutex(KernelHandle mutex);
// ReleaseMutexHold releases one take, as ReleaseNamedMutex does, given the
// token of a TakeMutex of the same handle on the same thread (the owner
// test still applies; closing the handle in between is the caller's race).
bool ReleaseMutexHold(KernelHandle mutex, void* token);

// ScopedMutexHold: one take of a mutex for the length of a scope, released
// when the scope is left in any way (an exception included). A take that
// failed holds nothing and releases nothing.
class ScopedMutexHold {
 public:
  explicit ScopedMutexHold(KernelHandle mutex) : mutex_(mutex), hold_(TakeMutex(mutex)) {}
  ~ScopedMutexHold() {
    if (Held()) ReleaseMutexHold(mutex_, hold_.token);
  }
  ScopedMutexHold(const ScopedMutexHold&) = delete;
  ScopedMutexHold& operator=(const ScopedMutexHold&) = delete;

  bool Held() const { return hold_.outcome != WaitOutcome::Failed; }
  WaitOutcome Outcome() const { return hold_.outcome; }

 private:
  KernelHandle mutex_;
  MutexHold hold_;
};

struct MappingResult {
  KernelHandle handle = nullptr;  // null on failure
  bool alreadyExisted = false;    // ERROR_ALREADY_EXISTS: another holder made it
  KernelFailure failure;          // why, when the handle is null
};

// CreateNamedMapping creates the named shared memory of `size` bytes, read
// and write, zero-filled, or opens it if it exists (then alreadyExisted).
// A new object has its storage before anyone maps it: where the system
// has no room, the creation fails (and leaves nothing behind) instead of
// a later access to the memory.
MappingResult CreateNamedMapping(const char* name, std::uint32_t size);

// MapWholeView maps the whole mapping for reading and writing; null on
// failure, and then why in *failure if given.
void* MapWholeView(KernelHandle mapping, KernelFailure* failure = nullptr);

// UnmapView unmaps a view that MapWholeView returned.
bool UnmapView(void* view);

// CloseKernelHandle closes a mutex or mapping handle. A named object ends
// when no process holds a handle or a view of it any more.
bool CloseKernelHandle(KernelHandle handle);

// PauseOneMillisecond pauses the calling thread for 1 ms, then tells the
// pause observer, if one is set.
void PauseOneMillisecond();

// MonotonicMilliseconds: a clock in milliseconds that only runs forward
// (not the time of day), for bounding waits.
std::uint64_t MonotonicMilliseconds();

// PauseObserver is told of every pause (a development hook: an emulated
// board records pauses in its trace). Null removes it.
using PauseObserver = void (*)(void* context, std::uint32_t milliseconds);
void SetPauseObserver(PauseObserver observer, void* context);
void NotifyPause(std::uint32_t milliseconds);

}  // namespace sidedrv::platform

#endif  // SIDEDRV_PLATFORM_KERNEL_H
