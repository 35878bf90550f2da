// tools/panel/panel.h - `dacout panel`: a test panel in the browser for one
// module on one board, served on the loopback address for as long as it
// runs.
#ifndef TOOLS_PANEL_PANEL_H
#define TOOLS_PANEL_PANEL_H

#include <cstdint>

#include "tools/outcome.h"
#include "tools/session.h"

namespace dacout::panel {

struct PanelOptions {
  std::uint16_t port = 0;  // 0: a free port
};

// Available: whether this build of the tool carries the panel.
bool Available();
// RunPanel: sets the module up, serves the panel until SIGINT or SIGTERM and
// answers how it ended (a failure has been reported). The address (with its token) goes to standard
// output as soon as the panel listens.
Outcome RunPanel(Session& session, const PanelOptions& options);

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_PANEL_H
