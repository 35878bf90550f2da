#include "tools/interrupt.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace dacout {
namespace {

// Set by the handler, read by whichever thread polls for an interrupt (the
// panel watches for it from a thread of its own): a lock-free atomic, which
// a handler may write and another thread may read, where a volatile
// sig_atomic_t serves only the thread that the signal interrupted.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void OnInterrupt(int signal) {
  const int savedErrno = errno;
  if (g_signal.load() != 0 && signal == SIGINT) std::_Exit(128 + SIGINT);
  g_signal.store(signal);
#if defined(_WIN32)
  // The C library resets the handler to the default on delivery.
  std::signal(signal, OnInterrupt);
#endif
  errno = savedErrno;
}

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#else
  // Without SA_RESTART: a read that waits for input (the shell's next line,
  // `play -` from a pipe that stays open) ends with EINTR, so that the
  // interrupt ends the run instead of waiting for input that may never come.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
#if defined(SIGPIPE)
  // A reader that goes away (`dacout demo | head`) must not kill the run
  // before it destroys its module: the write fails instead, and the run
  // ends in order and says that its output was lost.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool Interrupted() { return g_signal.load() != 0; }

int InterruptExitCode() {
  const int signal = g_signal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

}  // namespace dacout
