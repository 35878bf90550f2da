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

#include <cstdint>

namespace sidedrv::platform {

// KernelHandle is an opaque handle of a named object; null means none.
using KernelHandle = void*;

// WaitOutcome mirrors WAIT_OBJECT_0, WAIT_ABANDONED and WAIT_FAILED.
enum class WaitOutcome { Acquired, Abandoned, Failed };

// CreateNamedMutex creates the named mutex, not owned, or opens it if it
// exists. Answers null on failure.
KernelHandle CreateNamedMutex(const char* name);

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

struct MappingResult {
  KernelHandle handle = nullptr;  // null on failure
  bool alreadyExisted = false;    // ERROR_ALREADY_EXISTS: another holder made it
};

// CreateNamedMapping creates the named shared memory of `size` bytes, read
// and write, zero-filled, or opens it if it exists (then alreadyExisted).
MappingResult CreateNamedMapping(const char* name, std::uint32_t size);

// MapWholeView maps the whole mapping for reading and writing; null on
// failure.
void* MapWholeView(KernelHandle mapping);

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
