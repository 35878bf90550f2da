#include "python/driver_hooks.h"

#include <dlfcn.h>

#include <cstdio>

#include "host/driver_library.h"

namespace mdacout_py {
namespace {

thread_local DriverCall* current = nullptr;

}  // namespace

struct Hooks {
  static void Pause(void*, std::uint32_t milliseconds) {
    if (current != nullptr && current->board_ != nullptr)
      emu::Board::PauseObserver(current->board_, milliseconds);
  }
  // Called from inside the driver: nothing may be thrown back into it.
  static void Message(void*, std::int32_t, const char* source, const char* text) {
    const char* from = source != nullptr ? source : "";
    const char* said = text != nullptr ? text : "";
    if (current == nullptr) {
      std::fprintf(stderr, "%s: %s\n", from, said);
      return;
    }
    try {
      if (current->messages_.size() < DriverCall::kMaxMessages) {
        current->messages_.push_back(std::string(from) + ": " + said);
      }
    } catch (...) {}
  }
};

void InstallDriverHooks(void* handle) {
  if (handle == nullptr) return;
  // dlsym on the driver's handle also searches the libraries it needs: the
  // shell library's HWL_setSink is found through it.
  if (void* observer = dlsym(handle, "SIDE_setPauseObserver"); observer != nullptr) {
    reinterpret_cast<SIDE_setPauseObserver_fn>(observer)(&Hooks::Pause, nullptr);
  }
  if (void* sink = dlsym(handle, "HWL_setSink"); sink != nullptr) {
    reinterpret_cast<host::DriverLibrary::SetShellSinkFn>(sink)(&Hooks::Message, nullptr);
  }
}

DriverCall::DriverCall(emu::Board* board) : board_(board), outer_(current) { current = this; }

DriverCall::~DriverCall() { current = outer_; }

std::string DriverCall::Report() const {
  std::string text;
  for (const std::string& message : messages_)
    text += (text.empty() ? "the driver reports: " : "; ") + message;
  return text;
}

}  // namespace mdacout_py
