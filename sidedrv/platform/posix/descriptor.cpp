#include "mdacout_internal/posix/descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace sidedrv::platform::posix {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

int KeepAboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

UniqueFd OpenSharedObject(const char* systemName, int flags, mode_t mode) {
  return UniqueFd(KeepAboveStandard(::shm_open(systemName, flags | O_CLOEXEC, mode)));
}

}  // namespace sidedrv::platform::posix
