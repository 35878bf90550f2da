// tests/win32/service_objects.h - the named objects of a service as the
// system sees them, and a module of the driver on a board the test owns.
#ifndef TESTS_WIN32_SERVICE_OBJECTS_H
#define TESTS_WIN32_SERVICE_OBJECTS_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/driver_library.h"
#include "support/hooked_board.h"

namespace wintest {

using testsupport::HookedBoard;

// The pid of the default emulated board, which the modules take over.
constexpr std::uint32_t kBoardPid = 5;

// ServiceObjectName: "mutex_<name>_<pid>" or "fm_<name>_<pid>" with `name`
// as given (the caller escapes it if it wants the system's name).
std::string ServiceObjectName(const char* kind, const std::string& service, std::uint32_t pid = kBoardPid);

// HeldElsewhere: whether a thread other than the caller's holds the mutex
// of this exact system name (false if there is no such mutex).
bool HeldElsewhere(const std::string& mutexName);

// CountWrites: the register writes in the board's trace.
std::size_t CountWrites(const emu::Board& board);

// HookedModule: a module of the driver on a HookedBoard, created without
// records or identification data, attached and with its one service named.
class HookedModule {
 public:
  HookedModule();
  // Ready: attach and name the service `service` with index 1.
  std::int32_t Ready(const std::string& service);
  // Caps: base command 1; words[0] is the availability, words[1] the
  // attribute word.
  std::int32_t Caps(std::uint32_t* words);
  HookedBoard& Board() { return board_; }
  host::ModuleHandle& Module() { return module_; }

 private:
  HookedBoard board_;
  host::ModuleHandle module_;
};

}  // namespace wintest

#endif  // TESTS_WIN32_SERVICE_OBJECTS_H
