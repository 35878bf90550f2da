// The threads that got through their start are known from the thread-attach
// notification, which the loader gives to the program's TLS callbacks on
// each new thread, in that thread, before its own function runs; the
// thread-detach notification takes a thread off again, so that a thread
// identifier the system gives out anew counts only once its new thread
// attached. The threads that exist are those of a Toolhelp snapshot.
#include "support/thread_starts.h"

#include <windows.h>
#include <tlhelp32.h>

#include <set>

namespace testsupport {
namespace {

constexpr DWORD kGiveUpMs = 10000;

SRWLOCK startedLock = SRWLOCK_INIT;

// Never destroyed: threads still detach while the program's statics go.
std::set<DWORD>& Started() {
  static auto* started = new std::set<DWORD>;
  return *started;
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH && reason != DLL_THREAD_DETACH) return;
  const DWORD self = GetCurrentThreadId();
  AcquireSRWLockExclusive(&startedLock);
  if (reason == DLL_THREAD_ATTACH) {
    Started().insert(self);
  } else {
    Started().erase(self);
  }
  ReleaseSRWLockExclusive(&startedLock);
}

bool HasStarted(DWORD thread) {
  AcquireSRWLockShared(&startedLock);
  const bool started = Started().count(thread) != 0;
  ReleaseSRWLockShared(&startedLock);
  return started;
}

// True when every thread of this process but the caller has attached, or
// when the threads cannot be listed.
bool EveryOtherThreadStarted() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool all = true;
  for (BOOL more = Thread32First(snapshot, &entry); more && all; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) {
      all = HasStarted(entry.th32ThreadID);
    }
  }
  CloseHandle(snapshot);
  return all;
}

}  // namespace

void AwaitThreadStarts() {
  const ULONGLONG giveUp = GetTickCount64() + kGiveUpMs;
  while (!EveryOtherThreadStarted() && GetTickCount64() < giveUp) Sleep(1);
}

}  // namespace testsupport

// The program's TLS callback (the C runtime's TLS directory lists every
// pointer placed in the .CRT$XL* sections).
extern "C" {
__attribute__((section(".CRT$XLM"), used)) const PIMAGE_TLS_CALLBACK mdacoutThreadStartsCallback =
    testsupport::OnThreadEvent;
}
