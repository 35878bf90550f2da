/*
 * Starts a child process with its stdin and stdout on two pipes and exchanges text lines with it.
 * The constructor returns once the child has greeted or its time is up; then Send writes a request
 * and Line returns the next answer, keeping bytes read beyond it for the next call. Ended reaps
 * the child and forgets its pid, so the destructor kills and reaps only a child that was not
 * waited for.
 */
#include "peer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace proctest {

Peer::Peer(const std::string& program, const std::string& serviceName) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0) return;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(program.c_str(), program.c_str(), serviceName.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toPeer_ = in[1];
  fromPeer_ = out[0];
  started_ = pid_ > 0 && Line(20000) == "ready";
}

Peer::~Peer() {
  if (toPeer_ >= 0) ::close(toPeer_);
  if (fromPeer_ >= 0) ::close(fromPeer_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Peer::Send(const std::string& line) const {
  const std::string text = line + "\n";
  return ::write(toPeer_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Peer::Line(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Recomputed each round, so output that arrives in pieces, or an interrupted poll, cannot
    // stretch the wait beyond timeoutMs in total.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd ready{fromPeer_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled != 1) return "";
    char buffer[256];
    const ssize_t got = ::read(fromPeer_, buffer, sizeof buffer);
    // End of file, after the child has gone, gives the same "" as a timeout, but at once.
    if (got <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// This wait has no time limit, so the child must already have been told to quit or to die.
bool Peer::Ended(int signal) {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t reaped = ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (reaped <= 0) return false;
  return signal == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                     : WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace proctest
