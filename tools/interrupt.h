// tools/interrupt.h - Ctrl-C and SIGTERM end a run in order.
//
// The first interrupt only sets a flag: the command that is running stops
// at its next step (a chunk of `play`, a script line, a poll of
// `regs wait`), and the run unwinds as after a failure, so that the module
// is destroyed and the driver's named objects are released. A second Ctrl-C
// ends the process at once.
#ifndef TOOLS_INTERRUPT_H
#define TOOLS_INTERRUPT_H

namespace dacout {

// Installs the handlers for SIGINT and SIGTERM, and ignores SIGPIPE.
void CatchInterrupts();
// Whether an interrupt has arrived.
bool Interrupted();
// The exit code of a run that an interrupt ended: 128 + the signal, as
// shells report it (130 for Ctrl-C, 143 for SIGTERM).
int InterruptExitCode();

}  // namespace dacout

#endif  // TOOLS_INTERRUPT_H
