#include "mdacout_internal/id_data.h"

#include <cstring>

#include "mdacout/side.h"
#include "mdacout_internal/little_endian.h"

namespace sidedrv {
namespace {

// CopyUpToEnd copies `size` bytes from data[from] into `out`, but nothing at
// or beyond `end`.
void CopyUpToEnd(std::uint8_t* out, std::size_t size, const std::uint8_t* data, std::size_t from,
                 std::size_t end) {
  if (from >= end) return;
  const std::size_t available = end - from;
  std::memcpy(out, data + from, size < available ? size : available);
}

// Walk runs the record walk from `position` to `end`. For each record,
// `copy(tag, position)` answers how far a record it copies advances the walk,
// or 0 for a record it passes by its length. Answers the position where the
// walk stopped: two bytes behind an end tag, or the first position that was
// not below the end.
template <typename Copy>
std::size_t Walk(const std::uint8_t* data, std::size_t position, std::size_t end, Copy copy) {
  while (position < end) {
    if (end - position < 2) return end;
    const std::uint16_t tag = ReadU16LE(data + position);
    if (tag == IDTAG_END || tag == IDTAG_END_ALT) return position + 2;
    const std::size_t advance = copy(tag, position);
    if (advance != 0) {
      position += advance;
      continue;
    }
    if (end - position < 4) return end;
    position += 4 + static_cast<std::size_t>(ReadU16LE(data + position + 2));
  }
  return position;
}

}  // namespace

std::uint16_t IdDataSize(const void* data) { return ReadU16LE(static_cast<const std::uint8_t*>(data) + 4); }

void ScanIdentityRecords(const std::uint8_t* data, std::size_t size, std::uint8_t* identity,
                         std::uint8_t* clocks) {
  const std::size_t stop = Walk(data, 0, size, [&](std::uint16_t tag, std::size_t at) {
    if (tag != IDTAG_CLOCKS) return std::size_t{0};
    CopyUpToEnd(clocks, kClocksRecordSize, data, at, size);
    return kClocksRecordSize;
  });
  Walk(data, stop, size, [&](std::uint16_t tag, std::size_t at) {
    if (tag != IDTAG_IDENTITY) return std::size_t{0};
    CopyUpToEnd(identity, kIdentityRecordSize, data, at, size);
    return kIdentityRecordSize;
  });
}

void ScanDacRecords(const std::uint8_t* data, std::size_t size, std::uint8_t* count, std::uint8_t* converter,
                    std::uint8_t* fifo) {
  Walk(data, 0, size, [&](std::uint16_t tag, std::size_t at) {
    switch (tag) {
      case IDTAG_IDENTITY:
        CopyUpToEnd(count, kDacCountRecordSize, data, at + kIdentityRecordSize, size);
        return kIdentityRecordSize + kDacCountRecordSize;
      case IDTAG_CONVERTER:
        CopyUpToEnd(converter, kConverterRecordSize, data, at, size);
        return kConverterRecordSize;
      case IDTAG_FIFO: CopyUpToEnd(fifo, kFifoRecordSize, data, at, size); return kFifoRecordSize;
      default: return std::size_t{0};
    }
  });
}

std::uint32_t FifoSizeFromRecord(std::uint8_t depthExponent, std::uint8_t widthCode) {
  // 2^a words times 2^(b+2) / 8 bytes per word, in 32-bit arithmetic: b = 0
  // gives 0, and so does b >= 30, where 2^(b+2) wraps to 0; otherwise the
  // size is 2^(a + b - 1) bytes.
  if (widthCode == 0 || widthCode >= 30) return 0;
  const unsigned exponent = unsigned{depthExponent} + unsigned{widthCode} - 1u;
  return exponent >= 31 ? 0 : std::uint32_t{1} << exponent;
}

}  // namespace sidedrv
