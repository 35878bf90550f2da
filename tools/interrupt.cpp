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
}

bool Interrupted() { return g_signal != 0; }

int InterruptExitCode() { return 128 + (g_signal != 0 ? static_cast<int>(g_signal) : SIGINT); }

}  // namespace dacout
