#include "interrupt.h"

#include <csignal>
#include <cstdlib>

namespace dacout {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnInterrupt(int signal) {
  if (g_signal != 0 && signal == SIGINT) std::_Exit(128 + SIGINT);
  g_signal = signal;
  // Some C libraries reset the handler to the default on delivery.
  std::signal(signal, OnInterrupt);
}

}  // namespace

void CatchInterrupts() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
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
