// tests/platform/child_process.h - a forked child that runs one function, and
// the byte link through which the test and the child take turns.
#ifndef TESTS_PLATFORM_CHILD_PROCESS_H
#define TESTS_PLATFORM_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>

namespace platformtest {

// Link is one end of a two-way byte link between a test and its child. Every
// wait is bounded, so that a child that hangs fails the test instead of
// stalling the run.
class Link {
 public:
  Link(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}
  bool Send(char message) const;
  // Expect waits for the next byte; true if it is `message`.
  bool Expect(char message) const;

 private:
  int readFd_;
  int writeFd_;
};

// ChildProcess forks a child that runs `body` and exits with its answer
// (0 for success, any other value names the check that failed). The child
// leaves by _exit, so nothing of the test program runs twice. The destructor
// kills and reaps a child that is still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(const Link&)>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const Link& link() const { return link_; }
  // Wait reaps the child: its exit code, 128 + the signal that ended it, or
  // -1 if it did not end in time (it is then killed).
  int Wait();
  // Kill ends the child with SIGKILL and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  Link link_{-1, -1};
};

}  // namespace platformtest

#endif  // TESTS_PLATFORM_CHILD_PROCESS_H
