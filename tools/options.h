// tools/options.h - what the command line of dacout sets for a whole run,
// and the exit codes it ends with.
#ifndef TOOLS_OPTIONS_H
#define TOOLS_OPTIONS_H

#include <string>
#include <vector>

namespace dacout {

// Exit codes: 0 every command succeeded; 1 a command (or the module's
// creation) answered a failure status, or a wait timed out; 2 bad input
// (usage, a malformed number or line, a missing file); 3 a command answered
// a warning status (it did nothing, nothing failed); 4 the environment (the
// driver cannot be loaded, the shared board cannot be opened).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWarning = 3;
inline constexpr int kExitEnvironment = 4;

struct GlobalOptions {
  std::string driverPath;           // empty: the driver beside the executable
  std::string boardFile;            // empty: the built-in board
  std::string sharedName;           // empty: as the board file says, else private
  std::vector<std::string> faults;  // more faults, in the board file's syntax
  std::string initFile;             // empty: SIDE_initAuto, else SIDE_initData
  std::string idImageFile;          // empty: the built-in image
  bool noIdImage = false;           // create without identification data
  std::string moduleName = "DAC0";  // the name given at attach
  std::string serviceName;          // empty: chosen per board (see Session)
  bool trace = false;
  bool json = false;
  bool readOnly = false;
  bool force = false;    // send commands although the service is not available
  bool lax = false;      // the initialisation file's errors become warnings
  bool quiet = false;    // -q: the results only
  bool verbose = false;  // -v: the setup's steps too
  bool version = false;  // --version
};

}  // namespace dacout

#endif  // TOOLS_OPTIONS_H
