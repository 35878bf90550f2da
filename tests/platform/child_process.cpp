/*
 * Runs a function in a forked child, joined to the parent by two pipes, one for each direction.
 * Both sides keep in step by sending single bytes and expecting them through a Link. Wait and Kill
 * reap the child and then set pid_ to -1, so that the destructor cannot signal a process id the
 * system may have reused.
 */
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platformtest {
namespace {

// A child that has not answered by then is taken as hung.
constexpr int kWaitLimitMs = 20000;

}  // namespace

bool Link::Send(char message) const {
  for (;;) {
    const ssize_t written = ::write(writeFd_, &message, 1);
    if (written == 1) return true;
    if (written < 0 && errno == EINTR) continue;
    return false;
  }
}

// A closed pipe reads as 0 bytes and gives false, as do a timeout and a different byte.
bool Link::Expect(char message) const {
  pollfd ready{readFd_, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, kWaitLimitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled != 1) return false;
    char received = 0;
    const ssize_t got = ::read(readFd_, &received, 1);
    if (got < 0 && errno == EINTR) continue;
    return got == 1 && received == message;
  }
}

ChildProcess::ChildProcess(const std::function<int(const Link&)>& body) {
  int toChild[2];
  int toParent[2];
  if (::pipe(toChild) != 0) std::abort();
  if (::pipe(toParent) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  // Each side closes the ends it does not use; a write end left open here would hide the other
  // side's exit.
  if (pid_ == 0) {
    ::close(toChild[1]);
    ::close(toParent[0]);
    // Remains the exit status when body throws.
    int answer = 99;
    try {
      answer = body(Link(toChild[0], toParent[1]));
    } catch (...) {}
    ::_exit(answer);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  fds_[0] = toParent[0];
  fds_[1] = toChild[1];
  link_ = Link(fds_[0], fds_[1]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  for (int waitedMs = 0; waitedMs < kWaitLimitMs; ++waitedMs) {
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Death by a signal is told apart from an exit: SIGKILL, 9, gives 137.
      return 128 + WTERMSIG(status);
    }
    if (reaped < 0 && errno != EINTR) return -1;
    const timespec step{0, 1000000};
    ::nanosleep(&step, nullptr);
  }
  Kill();
  return -1;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

}  // namespace platformtest
