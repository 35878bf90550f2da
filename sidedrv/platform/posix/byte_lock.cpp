#include "mdacout_internal/posix/byte_lock.h"

#include <fcntl.h>

#include <cerrno>

#ifndef F_OFD_SETLK
#error "the holder marks need open-file-description locks (Linux 3.15 or later)"
#endif

namespace sidedrv::platform::posix {

int SetByteLock(int fd, short type, off_t byte, bool wait) {
  // The braces also zero l_pid, which must be 0 for open-file-description locks, or fcntl fails
  // with EINVAL.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace sidedrv::platform::posix
