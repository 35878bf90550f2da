#include "mdacout_internal/posix/owned_alone.h"

#include <unistd.h>

namespace sidedrv::platform::posix {

bool OwnedByUsAlone(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace sidedrv::platform::posix
