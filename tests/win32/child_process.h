// tests/win32/child_process.h - running this test program again as a second
// process with a role, and the named events that the two use to meet.
#ifndef TESTS_WIN32_CHILD_PROCESS_H
#define TESTS_WIN32_CHILD_PROCESS_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace wintest {

// How long a test waits for a child before it gives up (a child that hangs
// must fail the test, not stall the run).
constexpr DWORD kChildTimeoutMs = 30000;

// UniqueName gives a name that no other test program running at the same
// time uses: the tag, this process's id and a counter.
std::string UniqueName(const char* tag);

// Event is a named manual-reset event, made by the parent for a child to set.
class Event {
 public:
  explicit Event(const std::string& name);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  const std::string& Name() const { return name_; }
  HANDLE Handle() const { return handle_; }

 private:
  std::string name_;
  HANDLE handle_;
};

// SignalEvent sets the named event that a parent made; false if it cannot.
bool SignalEvent(const char* name);

// Child is this program started again as `<exe> --child <role> <args...>`.
// The destructor ends a child that is still running.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Start answers false (with the reason in *error) if the process did not
  // start.
  bool Start(const std::vector<std::string>& roleAndArgs, std::string* error);
  // WaitFor waits until `event` is set (true) or the child ends first or the
  // time runs out (false).
  bool WaitFor(const Event& event) const;
  // Finish waits for the child to end and answers its exit code, or -1 if it
  // does not end in time.
  long Finish();
  // Kill ends the child at once, as a crash would, and waits until it is gone.
  bool Kill();

 private:
  PROCESS_INFORMATION info_{};
  bool running_ = false;
};

// RunChild starts a child and waits for its end: its exit code, or -1 (with
// the reason in *error) if it did not start or did not end in time.
long RunChild(const std::vector<std::string>& roleAndArgs, std::string* error);

// ChildMain runs the role named in argv when argv[1] is "--child" and answers
// true with its exit code in *exitCode; false for an ordinary test run.
using ChildRole = int (*)(int argc, char** argv);
struct ChildRoleEntry {
  const char* name;
  ChildRole run;
};
bool ChildMain(int argc, char** argv, const ChildRoleEntry* roles, std::size_t count, int* exitCode);

}  // namespace wintest

#endif  // TESTS_WIN32_CHILD_PROCESS_H
