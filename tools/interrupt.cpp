#include "tools/interrupt.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

namespace dacout {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnInterrupt(int signal) {
  if (g_signal != 0 && signal == SIGINT) std::_Exit(128 + SIGINT);
  g_signal = signal;
#if defined(_WIN32)
  // The C library resets the handler to the default on delivery.
  std::signal(signal, OnInterrupt);
#endif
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

bool Interrupted() { return g_signal != 0; }

int InterruptExitCode() { return 128 + (g_signal != 0 ? static_cast<int>(g_signal) : SIGINT); }

}  // namespace dacout
