// mdacout_internal/little_endian.h - 16- and 32-bit little-endian values at
// unaligned places.
//
// Records, property blocks and identification data are byte images laid
// out little-endian with no alignment; these read and write their fields
// one byte at a time, so they hold on any host and at any address. The
// driver, the tests and the tools share them (header only, no link needed):
//
//   WriteU32LE(record + DACREC_FIFOSIZE, size);
//   const std::uint16_t tag = ReadU16LE(data + position);
#ifndef MDACOUT_INTERNAL_LITTLE_ENDIAN_H
#define MDACOUT_INTERNAL_LITTLE_ENDIAN_H

#include <cstdint>

namespace sidedrv {

// The 16-bit value whose low byte is at `at`.
inline std::uint16_t ReadU16LE(const void* at) {
  const auto* b = static_cast<const std::uint8_t*>(at);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// The 32-bit value whose low byte is at `at`.
inline std::uint32_t ReadU32LE(const void* at) {
  const auto* b = static_cast<const std::uint8_t*>(at);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Stores `value` in the two bytes at `at`, low byte first.
inline void WriteU16LE(void* at, std::uint16_t value) {
  auto* b = static_cast<std::uint8_t*>(at);
  b[0] = static_cast<std::uint8_t>(value);
  b[1] = static_cast<std::uint8_t>(value >> 8);
}

// Stores `value` in the four bytes at `at`, low byte first.
inline void WriteU32LE(void* at, std::uint32_t value) {
  auto* b = static_cast<std::uint8_t*>(at);
  b[0] = static_cast<std::uint8_t>(value);
  b[1] = static_cast<std::uint8_t>(value >> 8);
  b[2] = static_cast<std::uint8_t>(value >> 16);
  b[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace sidedrv

#endif  // MDACOUT_INTERNAL_LITTLE_ENDIAN_H
