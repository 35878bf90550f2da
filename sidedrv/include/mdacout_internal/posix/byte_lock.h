// mdacout_internal/posix/byte_lock.h - the one-byte open-file-description
// locks that mark the holders of a named object in /dev/shm: kept by the
// named objects (named_object.cpp) and the emulator's shared boards, tested
// by the look for leftovers (object_holders.cpp).
//
//   byte 0, the gate:   taken exclusively around every decision to create,
//                       open, end or remove the object;
//   byte 1, the holder: held shared by every process that holds the object,
//                       until its descriptor is closed (the process's end
//                       included, however it ends).
#ifndef MDACOUT_INTERNAL_POSIX_BYTE_LOCK_H
#define MDACOUT_INTERNAL_POSIX_BYTE_LOCK_H

#include <sys/types.h>

namespace sidedrv::platform::posix {

inline constexpr off_t kGateByte = 0;
inline constexpr off_t kHolderByte = 1;

// SetByteLock sets the lock `type` (F_RDLCK, F_WRLCK or F_UNLCK) on one byte
// of `fd`, waiting for it when `wait`; retries on EINTR. Answers 0 or the
// errno (EAGAIN or EACCES: another process holds a conflicting lock).
int SetByteLock(int fd, short type, off_t byte, bool wait);

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_POSIX_BYTE_LOCK_H
