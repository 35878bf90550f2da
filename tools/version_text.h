// tools/version_text.h - `dacout --version`: the project's version, the
// driver the tool would load and the version pair that driver reports, and
// the interpreter the build's Python extension is for (when it has one).
#ifndef TOOLS_VERSION_TEXT_H
#define TOOLS_VERSION_TEXT_H

#include <iosfwd>
#include <string>

#include "tools/options.h"
#include "tools/outcome.h"

namespace dacout {

// PrintVersion: prints the version lines; answers Ok, or kExitEnvironment
// (reported: after the tool's own line) when the driver cannot be loaded or
// asked.
Outcome PrintVersion(const GlobalOptions& options, const std::string& executableDirectory, std::ostream& out,
                     std::ostream& err);

}  // namespace dacout

#endif  // TOOLS_VERSION_TEXT_H
