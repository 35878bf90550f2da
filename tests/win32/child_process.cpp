/*
 * Starts this test program again as a child process and lets the two sides meet through named
 * events. A parent passes an event's name to Child::Start, waits with WaitFor and ends with Finish
 * or Kill, while ChildMain reads the same command line in the child and runs the role. The process
 * handle stays open until the destructor, so the exit code can be read after the child has ended.
 */
#include "child_process.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace wintest {

std::string UniqueName(const char* tag) {
  static std::atomic<unsigned> counter{0};
  char text[96];
  std::snprintf(text, sizeof text, "wt%s_%lu_%u", tag, static_cast<unsigned long>(GetCurrentProcessId()),
                counter.fetch_add(1));
  return text;
}

// Manual reset keeps the event set, so a signal sent before the parent starts waiting is not lost.
Event::Event(const std::string& name)
    : name_(name), handle_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}

Event::~Event() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool SignalEvent(const char* name) {
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (event == nullptr) return false;
  const bool set = SetEvent(event) != FALSE;
  CloseHandle(event);
  return set;
}

Child::~Child() {
  if (running_) Kill();
  if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
  if (info_.hThread != nullptr) CloseHandle(info_.hThread);
}

bool Child::Start(const std::vector<std::string>& roleAndArgs, std::string* error) {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  // A path that does not fit is cut and reported with the full buffer size, hence the >= test.
  if (length == 0 || length >= sizeof self) {
    *error = "cannot find this program's path";
    return false;
  }
  std::string commandLine = std::string("\"") + self + "\" --child";
  for (const std::string& arg : roleAndArgs) commandLine += " \"" + arg + "\"";
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (CreateProcessA(self, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info_) == FALSE) {
    *error = "CreateProcessA failed with error " + std::to_string(GetLastError());
    return false;
  }
  running_ = true;
  return true;
}

bool Child::WaitFor(const Event& event) const {
  if (!running_ || event.Handle() == nullptr) return false;
  // The event comes first because the lowest signalled index is reported: a child that sets it and
  // then ends still counts as true.
  HANDLE both[2] = {event.Handle(), info_.hProcess};
  return WaitForMultipleObjects(2, both, FALSE, kChildTimeoutMs) == WAIT_OBJECT_0;
}

long Child::Finish() {
  if (info_.hProcess == nullptr) return -1;
  // On a timeout running_ stays true, so the destructor still kills the child.
  if (WaitForSingleObject(info_.hProcess, kChildTimeoutMs) != WAIT_OBJECT_0) return -1;
  running_ = false;
  DWORD code = 0;
  if (GetExitCodeProcess(info_.hProcess, &code) == FALSE) return -1;
  return static_cast<long>(code);
}

bool Child::Kill() {
  if (!running_) return false;
  running_ = false;
  if (TerminateProcess(info_.hProcess, 99) == FALSE) return false;
  // TerminateProcess only starts the ending; the wait makes sure the child is gone.
  return WaitForSingleObject(info_.hProcess, kChildTimeoutMs) == WAIT_OBJECT_0;
}

long RunChild(const std::vector<std::string>& roleAndArgs, std::string* error) {
  Child child;
  if (!child.Start(roleAndArgs, error)) return -1;
  const long code = child.Finish();
  if (code == -1) *error = "the child did not end in time";
  return code;
}

bool ChildMain(int argc, char** argv, const ChildRoleEntry* roles, std::size_t count, int* exitCode) {
  if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // With `--child hold-mutex M E`, argc is 5 and the role gets argc 2 with argv[0] "M".
    if (std::strcmp(argv[2], roles[i].name) == 0) {
      *exitCode = roles[i].run(argc - 3, argv + 3);
      return true;
    }
  }
  // An unknown role still answers true, so the child never runs the tests itself.
  std::fprintf(stderr, "unknown child role %s\n", argv[2]);
  *exitCode = 2;
  return true;
}

}  // namespace wintest
