// tests/support/child_exit.h - waiting for a forked child in tests (POSIX):
// a child that hangs is killed, so a fault makes the test fail, never stall.
#ifndef TESTS_SUPPORT_CHILD_EXIT_H
#define TESTS_SUPPORT_CHILD_EXIT_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testsupport {

// ChildExitedZero: waits for `child` for at most `limit`; past it the child
// is SIGKILLed and reaped. Whether the child exited with 0 in time.
inline bool ChildExitedZero(pid_t child, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport

#endif  // TESTS_SUPPORT_CHILD_EXIT_H
