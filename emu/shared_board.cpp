#include "shared_board.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mdacout_internal/object_holders.h"
#include "mdacout_internal/posix/byte_lock.h"
#include "mdacout_internal/posix/owned_alone.h"
#endif

namespace emu {
namespace {

// "MDBS": the creator writes it last, once the region is ready for use.
constexpr std::uint32_t kMagic = 0x5342444Du;
// Changes whenever the layout of the region changes, so that a board left
// by another build is refused instead of misread.
constexpr std::uint32_t kLayout = 1;
constexpr std::size_t kNameMax = 64;
// How long a process that opens a board waits for its creator to finish.
constexpr auto kReadyWait = std::chrono::seconds(2);

struct SharedConfig {
  std::int32_t mainBlock;
  std::int32_t dacBlock;
  std::uint32_t fifoWidthBits;
  std::uint32_t fifoDepth;
  std::uint32_t pid;
  std::uint32_t busyPolls;
  std::uint32_t sampleBound;
};

struct SharedHeader {
  std::uint32_t magic;
  std::uint32_t layout;
  std::uint64_t totalSize;
  std::uint64_t stateSize;
  SharedConfig config;
#if !defined(_WIN32)
  pthread_mutex_t lock;
#endif
};

constexpr std::size_t RoundUp(std::size_t value) { return (value + 63u) & ~std::size_t{63u}; }
constexpr std::size_t kStateOffset = RoundUp(sizeof(SharedHeader));
constexpr std::size_t kSamplesOffset = kStateOffset + RoundUp(sizeof(BoardState));

std::size_t TotalSize(std::uint32_t sampleBound) { return kSamplesOffset + sampleBound; }

SharedConfig ToShared(const BoardConfig& config) {
  return SharedConfig{config.mainBlock, config.dacBlock, config.fifoWidthBits, config.fifoDepth,
                      config.pid,       config.busyPolls, config.sampleBound};
}

BoardConfig FromShared(const SharedConfig& shared) {
  BoardConfig config;
  config.mainBlock = shared.mainBlock;
  config.dacBlock = shared.dacBlock;
  config.fifoWidthBits = shared.fifoWidthBits;
  config.fifoDepth = shared.fifoDepth;
  config.pid = shared.pid;
  config.busyPolls = shared.busyPolls;
  config.sampleBound = shared.sampleBound;
  return config;
}

std::uint32_t LoadMagic(const SharedHeader* header) {
  return std::atomic_ref<const std::uint32_t>(header->magic).load(std::memory_order_acquire);
}

void StoreMagic(SharedHeader* header) {
  std::atomic_ref<std::uint32_t>(header->magic).store(kMagic, std::memory_order_release);
}

std::string ObjectName(const std::string& name) {
#if defined(_WIN32)
  return "mdacout_board_" + name;
#else
  return "/mdacout_board_" + name;
#endif
}

std::string CheckHeader(const SharedHeader* header, std::size_t mappedSize,
                        const std::string& name) {
  const std::string hint = " (remove it with: dacout --board-shared " + name + " board --remove)";
  if (header->layout != kLayout || header->stateSize != sizeof(BoardState)) {
    return "shared board " + name + " was made by another build" + hint;
  }
  if (header->totalSize != TotalSize(header->config.sampleBound) ||
      header->totalSize > mappedSize) {
    return "shared board " + name + " has a damaged header" + hint;
  }
  return "";
}

}  // namespace

// SharedRegion: the mapped memory and the system objects behind it.
struct SharedRegion {
  void* base = nullptr;
  std::size_t size = 0;
  SharedHeader* header = nullptr;
  BoardState* state = nullptr;
  std::uint8_t* samples = nullptr;
#if defined(_WIN32)
  HANDLE mapping = nullptr;
  HANDLE mutex = nullptr;
#else
  // Open for as long as this process holds the board, with a shared lock
  // on its holder byte (see HoldBoard).
  int holder = -1;
#endif

  SharedRegion() = default;
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;

  void Place(void* at, std::size_t bytes) {
    base = at;
    size = bytes;
    auto* bytesAt = static_cast<std::uint8_t*>(at);
    header = static_cast<SharedHeader*>(at);
    state = reinterpret_cast<BoardState*>(bytesAt + kStateOffset);
    samples = bytesAt + kSamplesOffset;
  }

  ~SharedRegion() {
#if defined(_WIN32)
    if (base != nullptr) UnmapViewOfFile(base);
    if (mapping != nullptr) CloseHandle(mapping);
    if (mutex != nullptr) CloseHandle(mutex);
#else
    if (base != nullptr) munmap(base, size);
    if (holder >= 0) close(holder);  // drops this process's holder lock
#endif
  }
};

bool SharedBoard::ValidName(const std::string& name) {
  if (name.empty() || name.size() > kNameMax) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SharedBoard::SharedBoard(const BoardConfig& config, std::unique_ptr<SharedRegion> region,
                         const std::string& name, bool created)
    : Board(config, region->state), region_(std::move(region)), name_(name), created_(created) {}

SharedBoard::~SharedBoard() = default;

void SharedBoard::LockState() const {
#if defined(_WIN32)
  // An abandoned mutex (its holder died) is taken over like a free one.
  WaitForSingleObject(region_->mutex, INFINITE);
#else
  if (pthread_mutex_lock(&region_->header->lock) == EOWNERDEAD) {
    pthread_mutex_consistent(&region_->header->lock);
  }
#endif
}

void SharedBoard::UnlockState() const {
#if defined(_WIN32)
  ReleaseMutex(region_->mutex);
#else
  pthread_mutex_unlock(&region_->header->lock);
#endif
}

std::uint8_t* SharedBoard::SampleStore(std::size_t) { return region_->samples; }

const std::uint8_t* SharedBoard::SampleStore() const { return region_->samples; }

#if defined(_WIN32)

std::unique_ptr<SharedBoard> SharedBoard::Open(const std::string& name, const BoardConfig& config,
                                               std::string* error) {
  if (!ValidName(name)) {
    *error = "bad shared board name '" + name + "' (1 to 64 letters, digits, '_' or '-')";
    return nullptr;
  }
  auto region = std::make_unique<SharedRegion>();
  const std::string objectName = ObjectName(name);
  region->mutex = CreateMutexA(nullptr, FALSE, (objectName + "_lock").c_str());
  if (region->mutex == nullptr) {
    *error = "cannot create the lock of shared board " + name + " (error " +
             std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  // Creation and the check of an existing board happen under the lock, so
  // that nobody sees a half-made board.
  WaitForSingleObject(region->mutex, INFINITE);
  const std::size_t total = TotalSize(config.sampleBound);
  const auto high = static_cast<DWORD>(static_cast<std::uint64_t>(total) >> 32);
  const auto low = static_cast<DWORD>(total & 0xFFFFFFFFu);
  region->mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, high, low, objectName.c_str());
  const bool created = region->mapping != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  void* view = region->mapping != nullptr ? MapViewOfFile(region->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)
                                          : nullptr;
  if (view == nullptr) {
    *error = "cannot map shared board " + name + " (error " + std::to_string(GetLastError()) + ")";
    ReleaseMutex(region->mutex);
    return nullptr;
  }
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(view, &info, sizeof info);
  region->Place(view, info.RegionSize);
  BoardConfig effective = config;
  if (created) {
    std::memset(region->header, 0, sizeof(SharedHeader));
    region->header->layout = kLayout;
    region->header->totalSize = total;
    region->header->stateSize = sizeof(BoardState);
    region->header->config = ToShared(config);
  } else {
    const std::string problem = LoadMagic(region->header) != kMagic
                                    ? "shared board " + name + " is not ready"
                                    : CheckHeader(region->header, region->size, name);
    if (!problem.empty()) {
      *error = problem;
      ReleaseMutex(region->mutex);
      return nullptr;
    }
    effective = FromShared(region->header->config);
  }
  SharedRegion* raw = region.get();
  std::unique_ptr<SharedBoard> board(new SharedBoard(effective, std::move(region), name, created));
  if (created) {
    board->ResetState();  // the lock is held already
    StoreMagic(raw->header);
  }
  ReleaseMutex(raw->mutex);
  return board;
}

bool SharedBoard::Remove(const std::string& name, std::string* error) {
  if (!ValidName(name)) {
    *error = "bad shared board name '" + name + "'";
    return false;
  }
  return true;
}

#else  // POSIX

namespace {

std::string SystemError(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

// MapCreated: sizes and maps a region that this process has just created.
bool MapCreated(int fd, std::size_t total, SharedRegion* region, std::string* error) {
  if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
    *error = SystemError("cannot size the shared board", errno);
    return false;
  }
  void* at = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    *error = SystemError("cannot map the shared board", errno);
    return false;
  }
  region->Place(at, total);
  return true;
}

// MapExisting: waits until the creator has sized and filled the region,
// then maps it whole. Answers "" on success, else the reason.
std::string MapExisting(int fd, const std::string& name, SharedRegion* region) {
  const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
  struct stat info {};
  for (;;) {
    if (fstat(fd, &info) != 0) return SystemError("cannot inspect shared board " + name, errno);
    if (static_cast<std::size_t>(info.st_size) >= sizeof(SharedHeader)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      return "shared board " + name +
             " was never made ready (remove it with: dacout --board-shared " + name +
             " board --remove)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return SystemError("cannot map shared board " + name, errno);
  region->Place(at, size);
  while (LoadMagic(region->header) != kMagic) {
    if (std::chrono::steady_clock::now() > deadline) {
      return "shared board " + name +
             " was never made ready (remove it with: dacout --board-shared " + name +
             " board --remove)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return CheckHeader(region->header, region->size, name);
}

// ForeignOwner: "" if the board's object belongs to this process's
// effective user and grants no one else access; else why it is not used.
// /dev/shm is shared by every user, so a board of the same name may have
// been made by someone else, who could then change its registers at will.
std::string ForeignOwner(const struct stat& info, const std::string& name) {
  if (sidedrv::platform::posix::OwnedByUsAlone(info)) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "shared board " + name + " (/dev/shm" + ObjectName(name) + ") belongs to uid " +
         std::to_string(info.st_uid) + " with mode " + mode +
         "; only a board of your own user with mode 0600 is used";
}

using sidedrv::platform::posix::kGateByte;
using sidedrv::platform::posix::kHolderByte;
using sidedrv::platform::posix::SetByteLock;

// HoldBoard: marks this process as a holder of the board of `fd`, as the
// driver's named objects mark theirs, so that a tool can tell a board some
// live process uses from one left over (sidedrv/platform/object_holders.h):
// under the gate (byte 0, exclusive) it takes a shared lock on the holder
// byte (byte 1), which lasts until the descriptor is closed, however the
// process ends. Answers false when the board was removed before the gate
// was had (the caller opens again), or on failure.
bool HoldBoard(int fd, bool* removed) {
  *removed = false;
  if (SetByteLock(fd, F_WRLCK, kGateByte, true) != 0) return false;
  struct stat status {};
  bool held = false;
  if (fstat(fd, &status) == 0) {
    if (status.st_nlink == 0) {
      *removed = true;
    } else {
      held = SetByteLock(fd, F_RDLCK, kHolderByte, true) == 0;
    }
  }
  SetByteLock(fd, F_UNLCK, kGateByte, false);
  return held;
}

bool InitLock(pthread_mutex_t* lock) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(lock, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

}  // namespace

std::unique_ptr<SharedBoard> SharedBoard::Open(const std::string& name, const BoardConfig& config,
                                               std::string* error) {
  if (!ValidName(name)) {
    *error = "bad shared board name '" + name + "' (1 to 64 letters, digits, '_' or '-')";
    return nullptr;
  }
  const std::string objectName = ObjectName(name);
  // A board removed between our failed creation and our open is created on
  // the next round; a few rounds settle any such race.
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto region = std::make_unique<SharedRegion>();
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      bool removed = false;
      if (!HoldBoard(fd, &removed)) {
        close(fd);
        if (removed) continue;
        *error = SystemError("cannot hold shared board " + name, errno);
        return nullptr;
      }
      region->holder = fd;
      const std::size_t total = TotalSize(config.sampleBound);
      const bool mapped = MapCreated(fd, total, region.get(), error);
      if (!mapped || !InitLock(&region->header->lock)) {
        if (mapped) *error = "cannot set up the lock of shared board " + name;
        shm_unlink(objectName.c_str());
        return nullptr;
      }
      region->header->layout = kLayout;
      region->header->totalSize = total;
      region->header->stateSize = sizeof(BoardState);
      region->header->config = ToShared(config);
      SharedRegion* raw = region.get();
      std::unique_ptr<SharedBoard> board(new SharedBoard(config, std::move(region), name, true));
      {
        StateGuard guard(*board);
        board->ResetState();
      }
      StoreMagic(raw->header);
      return board;
    }
    if (errno != EEXIST) {
      *error = SystemError("cannot create shared board " + name, errno);
      return nullptr;
    }
    fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      *error = SystemError("cannot open shared board " + name, errno);
      return nullptr;
    }
    struct stat info {};
    std::string problem = fstat(fd, &info) != 0
                              ? SystemError("cannot inspect shared board " + name, errno)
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
    if (!problem.empty()) {
      *error = problem;
      return nullptr;
    }
    const BoardConfig effective = FromShared(region->header->config);
    return std::unique_ptr<SharedBoard>(
        new SharedBoard(effective, std::move(region), name, false));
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
      *error = "shared board " + name + " is in use by a live process (a hold, a shell or a panel): end it first";
      return false;
    case sidedrv::platform::Holders::Absent: *error = "there is no shared board " + name; return false;
    case sidedrv::platform::Holders::Unknown: break;
  }
  *error = "cannot remove shared board " + name + ": " + reason;
  return false;
}

#endif

}  // namespace emu
