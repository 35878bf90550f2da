// mdacout_internal/posix/owned_alone.h - whether an object in /dev/shm is
// one this process may take for its own. /dev/shm is shared by every user
// of the machine, so a name may stand for an object that someone else made,
// perhaps to be taken for ours; the named objects, the emulator's shared
// boards and the tool's report of foreign objects all apply this one rule.
#ifndef MDACOUT_INTERNAL_POSIX_OWNED_ALONE_H
#define MDACOUT_INTERNAL_POSIX_OWNED_ALONE_H

#include <sys/stat.h>

namespace sidedrv::platform::posix {

// True when the object `status` describes belongs to the effective user
// and grants its group and everyone else no access at all.
bool OwnedByUsAlone(const struct stat& status);

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_POSIX_OWNED_ALONE_H
