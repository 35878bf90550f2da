// emu/shared_board.cpp - what a shared board is on every system: its name,
// the layout of its region, its state and sample store. Opening, locking and
// removing are each system's own (posix/shared_region.cpp,
// win32/shared_region.cpp).
#include "emu/shared_board.h"

#include <atomic>

#include "emu/process_id.h"
#include "emu/shared_region.h"
#include "emu/shared_trace.h"

namespace emu {

namespace shared {

RegionView ViewOf(void* base) {
  auto* bytes = static_cast<std::uint8_t*>(base);
  return RegionView{static_cast<SharedHeader*>(base), reinterpret_cast<BoardState*>(bytes + kStateOffset),
                    bytes + kSamplesOffset};
}

SharedTraceRing* RingOf(void* base, std::uint32_t sampleBound) {
  return reinterpret_cast<SharedTraceRing*>(static_cast<std::uint8_t*>(base) + TraceOffset(sampleBound));
}

void WriteHeader(SharedHeader* header, const BoardConfig& config) {
  header->layout = kLayout;
  header->totalSize = TotalSize(config.sampleBound);
  header->stateSize = sizeof(BoardState);
  header->config = SharedConfig{config.mainBlock, config.dacBlock,  config.fifoWidthBits, config.fifoDepth,
                                config.pid,       config.busyPolls, config.sampleBound};
}

BoardConfig ConfigOf(const SharedHeader* header) {
  const SharedConfig& shared = header->config;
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

std::string RemoveHint(const std::string& name) {
  return " (remove it with: dacout --board-shared " + name + " board --remove)";
}

std::string CheckHeader(const SharedHeader* header, std::size_t mappedSize, const std::string& name) {
  if (header->layout != kLayout || header->stateSize != sizeof(BoardState)) {
    return "shared board " + name + " was made by another build" + RemoveHint(name);
  }
  if (header->totalSize != TotalSize(header->config.sampleBound) || header->totalSize > mappedSize) {
    return "shared board " + name + " has a damaged header" + RemoveHint(name);
  }
  return "";
}

std::string BadNameError(const std::string& name) {
  return "bad shared board name '" + name + "' (1 to 64 letters, digits, '_' or '-')";
}

}  // namespace shared

bool SharedBoard::ValidName(const std::string& name) {
  if (name.empty() || name.size() > shared::kNameMax) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SharedBoard::SharedBoard(const BoardConfig& config, RegionPtr region, BoardState* state,
                         std::uint8_t* samples, SharedTraceRing* ring, const std::string& name, bool created)
    : Board(config, state),
      region_(std::move(region)),
      samples_(samples),
      ring_(ring),
      name_(name),
      created_(created) {}

SharedBoard::~SharedBoard() = default;

void SharedBoard::Share(const TraceEntry& entry) {
  const std::uint32_t pid = ProcessId();
  StateGuard guard(*this);
  AppendShared(*Ring(), entry, pid);
}

std::vector<SharedTraceEntry> SharedBoard::SharedTrace(std::uint64_t from, std::uint64_t* dropped) const {
  StateGuard guard(*this);
  return SharedSince(*Ring(), from, dropped);
}

std::uint8_t* SharedBoard::SampleStore(std::size_t) { return samples_; }

const std::uint8_t* SharedBoard::SampleStore() const { return samples_; }

}  // namespace emu
