// python/driver_hooks.h - the driver's pauses and shell messages, routed to
// the module each call is for.
//
// The driver has one pause observer and its shell library one message sink
// per process, while a Python program may hold several modules on several
// boards at once, used from several threads. The binding installs one
// observer and one sink for the process (the sessions set none: see
// Session::LeaveDriverHooks) and, around every call into the driver, names
// on the calling thread the board that call's pauses go to and where its
// messages are kept. A pause or message outside any such call (the driver's
// clean-up when a thread ends) has no module: its pause is not recorded,
// its message goes to standard error, as the shell prints it unrouted.
#ifndef PYTHON_DRIVER_HOOKS_H
#define PYTHON_DRIVER_HOOKS_H

#include <string>
#include <vector>

#include "emu/board.h"

namespace mdacout_py {

// InstallDriverHooks: the process's observer and sink on the driver opened
// as `handle` (dlopen), and on its shell library; again for each module,
// which may load another driver file.
void InstallDriverHooks(void* handle);

// DriverCall: for its lifetime, this thread's calls into the driver pause
// on `board` (its trace) and keep their messages ("<source>: <text>", at
// most kMaxMessages, the first ones) in messages().
class DriverCall {
 public:
  static constexpr std::size_t kMaxMessages = 16;
  explicit DriverCall(emu::Board* board);
  ~DriverCall();
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

  const std::vector<std::string>& messages() const { return messages_; }
  // "the driver reports: <message>; <message>", or "" without messages.
  std::string Report() const;

 private:
  friend struct Hooks;
  emu::Board* board_;
  std::vector<std::string> messages_;
  DriverCall* outer_;
};

}  // namespace mdacout_py

#endif  // PYTHON_DRIVER_HOOKS_H
