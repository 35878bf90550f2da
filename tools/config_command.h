// tools/config_command.h - the configured values an initialisation file
// gives the driver, as the driver reads them (the first record of a key
// outside every group; "dlgtype" anywhere).
#ifndef TOOLS_CONFIG_COMMAND_H
#define TOOLS_CONFIG_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

#include "mdacout/side.h"

namespace dacout {

struct ConfiguredValue {
  std::string key;
  std::string text;         // dlgtype's text; empty for the integer keys
  std::int32_t value = -1;  // the integer the driver reads
};

// ConfiguredValues: the keys of `records` that the driver uses, in the
// order it reads them; keys not given (or read as -1) are left out.
std::vector<ConfiguredValue> ConfiguredValues(const std::vector<InitRecord>& records);

}  // namespace dacout

#endif  // TOOLS_CONFIG_COMMAND_H
