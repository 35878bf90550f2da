// emu/win32/shared_region.cpp - a shared board on Windows: a mapping backed
// by the paging file and a named mutex beside it, both named after the
// board. The board lives while some process holds it, as every named object
// does there; its lock is the mutex, which the system hands on, abandoned,
// when its holder dies.
#include <windows.h>

#include <cstring>
#include <string>

#include "emu/shared_board.h"
#include "emu/shared_region.h"

namespace emu {
namespace {

std::string ObjectName(const std::string& name) { return "mdacout_board_" + name; }

std::string ErrorText(const std::string& what) {
  return what + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

struct SharedRegion {
  void* base = nullptr;
  HANDLE mapping = nullptr;
  HANDLE mutex = nullptr;

  SharedRegion() = default;
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;
  ~SharedRegion() {
    if (base != nullptr) UnmapViewOfFile(base);
    if (mapping != nullptr) CloseHandle(mapping);
    if (mutex != nullptr) CloseHandle(mutex);
  }
};

void SharedBoard::RegionDeleter::operator()(SharedRegion* region) const { delete region; }

void SharedBoard::LockState() const {
  // An abandoned mutex (its holder died) is taken over like a free one.
  WaitForSingleObject(region_->mutex, INFINITE);
}

void SharedBoard::UnlockState() const { ReleaseMutex(region_->mutex); }

std::unique_ptr<SharedBoard> SharedBoard::Open(const std::string& name, const BoardConfig& config,
                                               std::string* error) {
  if (!ValidName(name)) {
    *error = shared::BadNameError(name);
    return nullptr;
  }
  RegionPtr region(new SharedRegion);
  const std::string objectName = ObjectName(name);
  region->mutex = CreateMutexA(nullptr, FALSE, (objectName + "_lock").c_str());
  if (region->mutex == nullptr) {
    *error = ErrorText("cannot create the lock of shared board " + name);
    return nullptr;
  }
  // Creation and the check of an existing board happen under the lock, so
  // that nobody sees a half-made board.
  WaitForSingleObject(region->mutex, INFINITE);
  HANDLE mutex = region->mutex;
  struct Release {
    HANDLE mutex;
    ~Release() { ReleaseMutex(mutex); }
  } release{mutex};
  const std::size_t total = shared::TotalSize(config.sampleBound);
  const auto high = static_cast<DWORD>(static_cast<std::uint64_t>(total) >> 32);
  const auto low = static_cast<DWORD>(total & 0xFFFFFFFFu);
  region->mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, high, low, objectName.c_str());
  const bool created = region->mapping != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  region->base =
      region->mapping != nullptr ? MapViewOfFile(region->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
  if (region->base == nullptr) {
    *error = ErrorText("cannot map shared board " + name);
    return nullptr;
  }
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(region->base, &info, sizeof info);
  const shared::RegionView view = shared::ViewOf(region->base);
  BoardConfig effective = config;
  if (created) {
    std::memset(view.header, 0, sizeof(shared::SharedHeader));
    shared::WriteHeader(view.header, config);
  } else {
    const std::string problem = shared::LoadMagic(view.header) != shared::kMagic
                                    ? "shared board " + name + " is not ready"
                                    : shared::CheckHeader(view.header, info.RegionSize, name);
    if (!problem.empty()) {
      *error = problem;
      return nullptr;
    }
    effective = shared::ConfigOf(view.header);
  }
  void* const base = region->base;
  std::unique_ptr<SharedBoard> board(new SharedBoard(effective, std::move(region), view.state, view.samples,
                                                     shared::RingOf(base, effective.sampleBound), name,
                                                     created));
  if (created) {
    board->ResetState();  // the lock is held already
    shared::StoreMagic(view.header);
  }
  return board;
}

bool SharedBoard::Remove(const std::string& name, std::string* error) {
  if (!ValidName(name)) {
    *error = "bad shared board name '" + name + "'";
    return false;
  }
  return true;
}

}  // namespace emu
