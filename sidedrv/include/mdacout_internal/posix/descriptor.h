// mdacout_internal/posix/descriptor.h - descriptors owned by one holder,
// and kept off the standard descriptors.
//
// A host may have closed 0, 1 or 2 (a daemon, a service started without a
// terminal). A shared memory object opened then would land on one of them,
// and the host's next write to standard output would go into shared state.
// So every descriptor the named objects and the emulator's shared boards
// open is close-on-exec and numbered 3 or above: one that comes out below 3
// is moved up (F_DUPFD_CLOEXEC) before it is used or kept.
#ifndef MDACOUT_INTERNAL_POSIX_DESCRIPTOR_H
#define MDACOUT_INTERNAL_POSIX_DESCRIPTOR_H

#include <sys/types.h>

namespace sidedrv::platform::posix {

// UniqueFd owns one descriptor and closes it when it goes, unless it was
// handed on with release() (the fork path hands descriptors from the
// parent's records to the child's).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // release: the descriptor, no longer owned; -1 is left behind.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // reset: closes the descriptor held (errno is kept), then owns `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// KeepAboveStandard answers `fd` itself when it is 3 or above; a
// descriptor 0..2 is moved to the lowest free one from 3 on, close-on-exec,
// and the old one closed. -1 (errno set) when it cannot be moved: the old
// one is closed all the same.
int KeepAboveStandard(int fd);

// OpenSharedObject: shm_open of `systemName` with `flags` | O_CLOEXEC and
// `mode`, kept above the standard descriptors. Empty, errno set, on failure.
UniqueFd OpenSharedObject(const char* systemName, int flags, mode_t mode);

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_POSIX_DESCRIPTOR_H
