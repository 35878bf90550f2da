// The `panel` subcommand: its options, on the command line only.
#include "tools/commands.h"
#include "tools/options.h"
#include "tools/panel/panel.h"

namespace dacout {

// Registers nothing unless the set is for the command line, so the other places that build a
// command set do not get `panel`. The callback only checks the port and fills in the Command; the
// session, and with it the panel, comes into play when the action is run.
void AddPanelCommand(CommandSet& set, CLI::App& app) {
  if (set.Location() != Where::CommandLine) return;
  CLI::App* sub = app.add_subcommand(
      "panel",
      "Serve a test panel for the module and its board on 127.0.0.1 until Ctrl-C: the driver's and "
      "the board's state, the register trace, the samples received, and a form for every command");
  // Held in 32 bits so that a value such as 70000 reaches the range check below whole, and is not
  // cut to 4464.
  auto port = set.Fresh<std::uint32_t>(0);
  CLI::Option* portOption = sub->add_option("--port", *port, "the port to listen on (default: a free one)")
                                ->transform(NumberText());
  sub->footer(
      Example({"dacout panel", "dacout --board-shared bench panel --port 8080", "dacout --read-only panel"}) +
      "\nOpen the printed address (it carries the panel's access token) in a browser on this machine."
      "\nWith --read-only only the seven reading commands are offered.");
  set.Add(sub, [port, portOption](Command* command) -> Outcome {
    panel::PanelOptions options;
    // Asks whether the option was given, not what it holds: a typed `--port 0` is refused, while a
    // missing one leaves options.port at 0, a free port.
    if (portOption->count() > 0) {
      if (*port == 0 || *port > 65535) {
        return Outcome::Usage("--port: give a port from 1 to 65535 (or leave it out for a free one)");
      }
      options.port = static_cast<std::uint16_t>(*port);
    }
    command->text = "panel";
    command->emits = false;
    command->endsByInterrupt = true;  // Ctrl-C is how a panel ends
    // The options are captured by copy because the local ones are gone when the action runs.
    command->action = [options](Session& session, Entry&) { return panel::RunPanel(session, options); };
    return Outcome::Ok();
  });
}

}  // namespace dacout
