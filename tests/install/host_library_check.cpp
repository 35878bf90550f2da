// Loads the installed driver through the installed host library, creates a
// module without identification data and reads its information record;
// prints the installed version and what the driver answered. Exit status 0
// when the module was made and answered as a fresh module does, else 1.
#include <cstdio>
#include <string>

#include <mdacout/hwl_host.h>
#include <mdacout/version.h>

#include "host/dac_module.h"

int main() {
  host::DriverLibrary driver;
  std::string error;
  if (!driver.Load(DRIVER_PATH, &error)) {
    std::fprintf(stderr, "host_library_check: %s\n", error.c_str());
    return 1;
  }
  host::DacModule dac(driver);
  const std::int32_t type = dac.Create(nullptr, nullptr, nullptr);
  SideInfo info{};
  info.size = sizeof info;
  const std::int32_t status = dac.Created() ? dac.GetInfo(&info) : type;
  std::printf("version %s: type 0x%X, info %s, product %s, shell errors %d\n", MDACOUT_VERSION_STRING,
              static_cast<unsigned>(type), host::StatusName(status), info.product, HWL_errorCount());
  return dac.Created() && status == SIDE_OK && info.type == static_cast<std::uint32_t>(type) ? 0 : 1;
}
