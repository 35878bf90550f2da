// The commands that keep the module and the board for longer than one
// command: shell (commands typed one by one) and hold (keeps them until
// interrupted, for other processes on a shared board).
#include <chrono>
#include <thread>

#include "tools/commands.h"
#include "tools/interrupt.h"
#include "tools/options.h"
#include "tools/shell.h"

namespace dacout {
namespace {

// The callback given to set.Add only fills in a Command; the action stored in it does the work
// later, when it is handed a Session, and passes on RunShell's outcome unchanged.
void AddShell(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "shell", "Type commands one by one on one module and board, kept for the whole session");
  sub->footer(Example({"dacout shell", "dacout --board-shared bench shell",
                       "printf 'lead 1\\nlead\\n' | dacout shell"}) +
              "\nThe lines are those of a run script; help lists them. On a terminal with line editing, "
              "history and tab completion; otherwise commands are read from standard input.");
  set.Add(sub, [](Command* command) -> Outcome {
    command->text = "shell";
    command->emits = false;
    command->action = [](Session& session, Entry&) { return RunShell(session); };
    return Outcome::Ok();
  });
}

void AddHold(CommandSet& set, CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "hold", "Set the module up and hold it and the board until interrupted (Ctrl-C or SIGTERM)");
  sub->footer(Example({"dacout --board-shared bench hold &", "dacout --board-shared bench lead 1",
                       "dacout --board-shared bench lead"}) +
              "\nWhile it holds a shared board, the driver's shared state stays in use, so other "
              "invocations on that board keep what earlier ones set.");
  set.Add(sub, [](Command* command) -> Outcome {
    command->text = "hold";
    command->endsByInterrupt = true;
    command->action = [](Session& session, Entry& entry) {
      // Comes before the setup, so that an interrupt during EnsureModule is noted too and ends the
      // wait below at its first test.
      CatchInterrupts();
      // EnsureModule rather than EnsureService: a service found unavailable does not by itself
      // stop the hold.
      if (Outcome ready = session.EnsureModule(); !ready) return ready;
      if (!session.BoardShared()) {
        session.Out().Note(
            "the board is private: no other process can use what this one holds "
            "(give --board-shared NAME)");
      }
      session.Out().Line("holding module " + session.Options().moduleName + " (service " +
                         session.ServiceName() + ") on the " + session.BoardName() +
                         " board until interrupted");
      // The wait has no set end, so a line still buffered here could stay unseen until the
      // interrupt.
      session.Out().Flush();
      while (!Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Reached only after an interrupt, which is the normal end of a hold and so answers Ok. The
      // module belongs to the session; this action does not release it itself.
      entry.result["service"] = session.ServiceName();
      entry.result["board"] = session.BoardName();
      entry.lines.push_back("released module " + session.Options().moduleName);
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

}  // namespace

void AddSessionCommands(CommandSet& set, CLI::App& app) {
  // Any other location gets neither command, so neither can be started from a command set built
  // for one.
  if (set.Location() != Where::CommandLine) return;
  AddShell(set, app);
  AddHold(set, app);
}

}  // namespace dacout
