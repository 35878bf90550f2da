// emu/posix/shared_region.cpp - a shared board on POSIX: an object in
// /dev/shm ("mdacout_board_NAME", mode 0600) that stays until it is
// removed, the driver's holder locks on it, and the fixed-layout lock of the
// driver's named mutexes in its header.
//
// Every opening holds its own description of the object: through it the
// process marks itself a holder (byte 1, shared) and takes one of the lock's
// process slots (mdacout_internal/posix/futex_lock.h), which the kernel
// gives back when the description ends, however the process ends. A waiter
// that finds the lock's owner gone takes it over, so a process killed in a
// register request does not stop the board.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "emu/shared_board.h"
#include "emu/shared_region.h"
#include "mdacout_internal/object_holders.h"
#include "mdacout_internal/posix/byte_lock.h"
#include "mdacout_internal/posix/descriptor.h"
#include "mdacout_internal/posix/futex_lock.h"
#include "mdacout_internal/posix/owned_alone.h"

namespace emu {
namespace {

namespace posix = sidedrv::platform::posix;

static_assert(sizeof(shared::SharedHeader::lock) == sizeof(posix::MutexObject) &&
                  offsetof(shared::SharedHeader, lock) % alignof(posix::MutexObject) == 0,
              "the header holds the lock object");

std::string ObjectName(const std::string& name) { return "/mdacout_board_" + name; }

// SystemError: "<what>: No space left on device (ENOSPC)".
std::string SystemError(const std::string& what, int code) {
  const char* name = strerrorname_np(code);
  return what + ": " + std::strerror(code) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// OpenBoardObject: shm_open, on a descriptor that is close-on-exec and not
// one of 0..2 (descriptor.h), so that a process started with standard
// output closed never writes its output into the board.
int OpenBoardObject(const std::string& objectName, int flags, mode_t mode) {
  return posix::OpenSharedObject(objectName.c_str(), flags, mode).release();
}

posix::MutexObject& LockObject(shared::SharedHeader* header) {
  return *std::launder(reinterpret_cast<posix::MutexObject*>(header->lock));
}

// Take-overs from a dead holder run one at a time in this process (the
// openings of one process may share no description, but the threads of one
// opening do). Never destroyed: threads may still take a board's lock while
// the process ends.
posix::ProcessMutex* TakeOverLock() {
  static posix::ProcessMutex* const lock = new posix::ProcessMutex;
  return lock;
}

}  // namespace

// SharedRegion: the mapped memory, and the description through which this
// process holds the board and its lock slot.
struct SharedRegion {
  void* base = nullptr;
  std::size_t size = 0;
  shared::RegionView view;
  // Open for as long as this process holds the board, with a shared lock
  // on its holder byte (see HoldBoard) and the lock's slot byte.
  int holder = -1;
  std::uint32_t slot = 0;  // the lock's process slot + 1; 0 before it has one

  SharedRegion() = default;
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;
  ~SharedRegion() {
    if (base != nullptr) munmap(base, size);
    if (holder >= 0) close(holder);  // drops this process's holder lock and slot
  }

  void Place(void* at, std::size_t bytes) {
    base = at;
    size = bytes;
    view = shared::ViewOf(at);
  }
};

namespace {

// MapCreated: sizes and maps a region that this process has just created.
// Its storage is allocated before it is mapped: on a full /dev/shm the
// board cannot be made, instead of a signal at the first write.
bool MapCreated(int fd, std::size_t total, const std::string& name, SharedRegion* region,
                std::string* error) {
  if (const int code = posix_fallocate(fd, 0, static_cast<off_t>(total)); code != 0) {
    *error = SystemError("cannot allocate the " + std::to_string(total) + " bytes of shared board " + name +
                             " (/dev/shm" + ObjectName(name) + ")",
                         code);
    return false;
  }
  void* at = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    *error = SystemError("cannot map shared board " + name, errno);
    return false;
  }
  region->Place(at, total);
  return true;
}

// MapExisting: waits until the creator has sized and filled the region,
// then maps it whole. Answers "" on success, else the reason.
std::string MapExisting(int fd, const std::string& name, SharedRegion* region) {
  const auto deadline = std::chrono::steady_clock::now() + shared::kReadyWait;
  const std::string neverReady = "shared board " + name + " was never made ready" + shared::RemoveHint(name);
  struct stat info {};
  for (;;) {
    if (fstat(fd, &info) != 0) return SystemError("cannot inspect shared board " + name, errno);
    if (static_cast<std::size_t>(info.st_size) >= sizeof(shared::SharedHeader)) break;
    if (std::chrono::steady_clock::now() > deadline) return neverReady;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return SystemError("cannot map shared board " + name, errno);
  region->Place(at, size);
  while (shared::LoadMagic(region->view.header) != shared::kMagic) {
    if (std::chrono::steady_clock::now() > deadline) return neverReady;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return shared::CheckHeader(region->view.header, region->size, name);
}

// ForeignOwner: "" if the board's object belongs to this process's
// effective user and grants no one else access; else why it is not used.
// /dev/shm is shared by every user, so a board of the same name may have
// been made by someone else, who could then change its registers at will.
std::string ForeignOwner(const struct stat& info, const std::string& name) {
  if (posix::OwnedByUsAlone(info)) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "shared board " + name + " (/dev/shm" + ObjectName(name) + ") belongs to uid " +
         std::to_string(info.st_uid) + " with mode " + mode +
         "; only a board of your own user with mode 0600 is used";
}

// HoldBoard: marks this process as a holder of the board of `fd`, as the
// driver's named objects mark theirs, so that a tool can tell a board some
// live process uses from one left over (mdacout_internal/object_holders.h):
// under the gate (byte 0, exclusive) it takes a shared lock on the holder
// byte (byte 1), which lasts until the descriptor is closed, however the
// process ends. Answers false when the board was removed before the gate
// was had (the caller opens again), or on failure.
bool HoldBoard(int fd, bool* removed) {
  *removed = false;
  if (posix::SetByteLock(fd, F_WRLCK, posix::kGateByte, true) != 0) return false;
  struct stat status {};
  bool held = false;
  if (fstat(fd, &status) == 0) {
    if (status.st_nlink == 0) {
      *removed = true;
    } else {
      held = posix::SetByteLock(fd, F_RDLCK, posix::kHolderByte, true) == 0;
    }
  }
  posix::SetByteLock(fd, F_UNLCK, posix::kGateByte, false);
  return held;
}

// TakeSlot: one of the lock's process slots for this opening; "" or why
// there is none.
std::string TakeSlot(SharedRegion* region, const std::string& name) {
  region->slot = posix::RegisterProcessSlot(region->holder, &LockObject(region->view.header));
  if (region->slot != 0) return "";
  return "shared board " + name + " is held by " + std::to_string(posix::kProcessSlots) +
         " openings already, the most it takes: end one of them first";
}

}  // namespace

void SharedBoard::RegionDeleter::operator()(SharedRegion* region) const { delete region; }

void SharedBoard::LockState() const {
  // Taken over from a holder that died: its request was a few stores into
  // the registers, which the next request finds as they are, as on a board
  // whose bus master was reset mid-transfer.
  (void)posix::TakeLock(LockObject(region_->view.header), region_->slot, region_->holder, TakeOverLock);
}

void SharedBoard::UnlockState() const { posix::ReleaseLock(LockObject(region_->view.header), region_->slot); }

std::unique_ptr<SharedBoard> SharedBoard::Open(const std::string& name, const BoardConfig& config,
                                               std::string* error) {
  if (!ValidName(name)) {
    *error = shared::BadNameError(name);
    return nullptr;
  }
  const std::string objectName = ObjectName(name);
  // A board removed between our failed creation and our open is created on
  // the next round; a few rounds settle any such race.
  for (int attempt = 0; attempt < 4; ++attempt) {
    RegionPtr region(new SharedRegion);
    int fd = OpenBoardObject(objectName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      bool removed = false;
      if (!HoldBoard(fd, &removed)) {
        close(fd);
        if (removed) continue;
        *error = SystemError("cannot hold shared board " + name, errno);
        return nullptr;
      }
      region->holder = fd;
      const std::size_t total = shared::TotalSize(config.sampleBound);
      if (!MapCreated(fd, total, name, region.get(), error)) {
        shm_unlink(objectName.c_str());
        return nullptr;
      }
      shared::SharedHeader* header = region->view.header;
      posix::InitialiseMutexObject(new (header->lock) posix::MutexObject{});
      if (std::string problem = TakeSlot(region.get(), name); !problem.empty()) {
        *error = problem;
        shm_unlink(objectName.c_str());
        return nullptr;
      }
      shared::WriteHeader(header, config);
      const shared::RegionView view = region->view;
      void* const base = region->base;
      std::unique_ptr<SharedBoard> board(new SharedBoard(config, std::move(region), view.state, view.samples,
                                                         shared::RingOf(base, config.sampleBound), name,
                                                         true));
      {
        StateGuard guard(*board);
        board->ResetState();
      }
      shared::StoreMagic(header);
      return board;
    }
    if (errno != EEXIST) {
      *error = SystemError("cannot create shared board " + name + " (/dev/shm" + objectName + ")", errno);
      return nullptr;
    }
    fd = OpenBoardObject(objectName, O_RDWR, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      *error = SystemError("cannot open shared board " + name + " (/dev/shm" + objectName + ")", errno);
      return nullptr;
    }
    struct stat info {};
    std::string problem = fstat(fd, &info) != 0 ? SystemError("cannot inspect shared board " + name, errno)
                                                : ForeignOwner(info, name);
    if (!problem.empty()) {
      close(fd);  // left exactly as it is
      *error = problem;
      return nullptr;
    }
    bool removed = false;
    if (!HoldBoard(fd, &removed)) {
      close(fd);
      if (removed) continue;
      *error = SystemError("cannot hold shared board " + name, errno);
      return nullptr;
    }
    region->holder = fd;
    problem = MapExisting(fd, name, region.get());
    if (problem.empty()) problem = TakeSlot(region.get(), name);
    if (!problem.empty()) {
      *error = problem;
      return nullptr;
    }
    const shared::RegionView view = region->view;
    void* const base = region->base;
    const BoardConfig effective = shared::ConfigOf(view.header);
    return std::unique_ptr<SharedBoard>(
        new SharedBoard(effective, std::move(region), view.state, view.samples,
                        shared::RingOf(base, effective.sampleBound), name, false));
  }
  *error = "shared board " + name + " keeps disappearing while it is opened";
  return nullptr;
}

bool SharedBoard::Remove(const std::string& name, std::string* error) {
  if (!ValidName(name)) {
    *error = "bad shared board name '" + name + "'";
    return false;
  }
  struct stat info {};
  if (stat(("/dev/shm" + ObjectName(name)).c_str(), &info) == 0) {
    const std::string problem = ForeignOwner(info, name);
    if (!problem.empty()) {
      *error = problem;  // another user's board is theirs to remove
      return false;
    }
  }
  // Removed only when no live process holds it, decided under the board's
  // gate: a process still on it would go on driving a board that no later
  // process can find, while they make a new one under the same name.
  std::string reason;
  switch (sidedrv::platform::RemoveIfFree(ObjectName(name).substr(1), &reason)) {
    case sidedrv::platform::Holders::Free: return true;
    case sidedrv::platform::Holders::Held:
      *error =
          "shared board " + name + " is in use by a live process (a hold, a shell or a panel): end it first";
      return false;
    case sidedrv::platform::Holders::Absent: *error = "there is no shared board " + name; return false;
    case sidedrv::platform::Holders::Unknown: break;
  }
  *error = "cannot remove shared board " + name + ": " + reason;
  return false;
}

}  // namespace emu
