// emu/shared_region.h - the memory of a shared board, as every process
// sees it, and what the systems' implementations (posix/, win32/) share.
//
// The region (one layout on every target, so that 32- and 64-bit processes
// share one board):
//
//   0                the header (SharedHeader, 72 bytes)
//   kStateOffset     the register state (BoardState)
//   kSamplesOffset   the kept samples, sampleBound bytes
//   TraceOffset      the trace of every process (SharedTraceRing)
//
// The creator fills the header and the state and writes the magic last,
// with release order; a later process uses a region only once it sees the
// magic (acquire), and only if the header is of this layout and whole.
#ifndef EMU_SHARED_REGION_H
#define EMU_SHARED_REGION_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "emu/board.h"
#include "emu/shared_trace.h"

namespace emu::shared {

// "MDBS": the creator writes it last, once the region is ready for use.
inline constexpr std::uint32_t kMagic = 0x5342444Du;
// Changes whenever the layout of the region changes, so that a board left
// by another build is refused instead of misread.
inline constexpr std::uint32_t kLayout = 3;
inline constexpr std::size_t kNameMax = 64;
// How long a process that opens a board waits for its creator to finish.
inline constexpr auto kReadyWait = std::chrono::seconds(2);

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
  // The lock of the registers on POSIX: the fixed-layout lock of the
  // driver's named mutexes (mdacout_internal/posix/futex_lock.h). Windows
  // locks a named mutex instead and leaves these words zero.
  std::uint32_t lock[4];
  std::uint32_t reserved;
};
static_assert(offsetof(SharedHeader, totalSize) == 8 && offsetof(SharedHeader, config) == 24 &&
                  offsetof(SharedHeader, lock) == 52 && sizeof(SharedHeader) == 72,
              "one layout of the header on every target");

constexpr std::size_t RoundUp(std::size_t value) { return (value + 63u) & ~std::size_t{63u}; }
inline constexpr std::size_t kStateOffset = RoundUp(sizeof(SharedHeader));
inline constexpr std::size_t kSamplesOffset = kStateOffset + RoundUp(sizeof(BoardState));

inline std::size_t TraceOffset(std::uint32_t sampleBound) { return RoundUp(kSamplesOffset + sampleBound); }
inline std::size_t TotalSize(std::uint32_t sampleBound) {
  return TraceOffset(sampleBound) + sizeof(SharedTraceRing);
}

// Where the parts of a region mapped at some address lie.
struct RegionView {
  SharedHeader* header = nullptr;
  BoardState* state = nullptr;
  std::uint8_t* samples = nullptr;
};
RegionView ViewOf(void* base);
// RingOf: the trace ring of a region whose creator fixed `sampleBound`.
SharedTraceRing* RingOf(void* base, std::uint32_t sampleBound);

// WriteHeader: the header of a new region, all but its magic.
void WriteHeader(SharedHeader* header, const BoardConfig& config);
// ConfigOf: the configuration the creator fixed.
BoardConfig ConfigOf(const SharedHeader* header);

std::uint32_t LoadMagic(const SharedHeader* header);
void StoreMagic(SharedHeader* header);

// CheckHeader: "" when the header of a ready region of `mappedSize` bytes
// is of this layout and whole; else why the board cannot be used.
std::string CheckHeader(const SharedHeader* header, std::size_t mappedSize, const std::string& name);

// The messages both systems give.
std::string BadNameError(const std::string& name);
std::string RemoveHint(const std::string& name);

}  // namespace emu::shared

#endif  // EMU_SHARED_REGION_H
