// The panel in a build without an HTTP server library: the tool says so.
#include "tools/panel/panel.h"

#include "tools/options.h"

namespace dacout::panel {

bool Available() { return false; }

Outcome RunPanel(Session& session, const PanelOptions&) {
  session.Out().Error(
      "this dacout was built without the panel (it needs cpp-httplib, which this build's "
      "platform does not offer); use the Linux x86-64 build of the tool");
  return Outcome::Reported(kExitEnvironment);
}

}  // namespace dacout::panel
