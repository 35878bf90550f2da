// tools/executable_path.h - where the running program lies, so that the
// tool finds the driver built beside it.
#ifndef TOOLS_EXECUTABLE_PATH_H
#define TOOLS_EXECUTABLE_PATH_H

#include <string>

namespace dacout {

// ExecutableDirectory: the folder of the running program, with a trailing
// separator; `argv0` serves where the system cannot tell.
std::string ExecutableDirectory(const char* argv0);

}  // namespace dacout

#endif  // TOOLS_EXECUTABLE_PATH_H
