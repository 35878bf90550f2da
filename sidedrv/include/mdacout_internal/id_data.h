// mdacout_internal/id_data.h - walking the submodule's identification data.
//
// The data is a run of tagged records, little-endian, unaligned:
//
//   +0 u16 tag   +2 u16 length   +4 length payload bytes
//
// The tags 0x0000 and 0xFFFF end a run. The u16 at byte 4 of the data (the
// first payload word of the first record) is the size of the data: every
// walk treats the data as ending at its first byte plus that size.
//
// Layout of an image (the walks below rely on it, as stored images do):
//
//   first run:   IDTAG_IDENTITY (its size word is the data's size),
//                IDTAG_DACCOUNT directly behind it, IDTAG_CONVERTER,
//                IDTAG_FIFO, IDTAG_CLOCKS, ... end tag
//   second run:  starting two bytes behind the first end tag:
//                IDTAG_IDENTITY (type, version and pid of the module), ...
//
// ScanDacRecords reads the DAC records from the first run; the identity that
// names the module is read from the second run (walk 2 below), and the
// clocks record from the first (walk 1).
//
// Every walk is bounded by the end the size word gives: a record that
// starts at or beyond the end is never examined, a record whose header does
// not fit before the end ends the walk, and a known record that reaches
// beyond the end is copied only up to the end (the rest of its buffer keeps
// its 0xFF bytes).
#ifndef MDACOUT_INTERNAL_ID_DATA_H
#define MDACOUT_INTERNAL_ID_DATA_H

#include <cstddef>
#include <cstdint>

namespace sidedrv {

inline constexpr std::size_t kIdentityRecordSize = 18;
inline constexpr std::size_t kDacCountRecordSize = 10;
inline constexpr std::size_t kConverterRecordSize = 18;
inline constexpr std::size_t kFifoRecordSize = 9;
inline constexpr std::size_t kClocksRecordSize = 22;

// IdDataSize: the size word of the data (the u16 at byte 4).
std::uint16_t IdDataSize(const void* data);

// ScanIdentityRecords: walk 1 from the first byte copies IDTAG_CLOCKS
// records into `clocks` (22 bytes) up to the first end tag; walk 2 starts two
// bytes behind that end tag and copies IDTAG_IDENTITY records into
// `identity` (18 bytes). The caller fills both buffers with 0xFF first.
void ScanIdentityRecords(const std::uint8_t* data, std::size_t size, std::uint8_t* identity,
                         std::uint8_t* clocks);

// ScanDacRecords: one walk from the first byte. An IDTAG_IDENTITY record
// has its next 10 bytes (the IDTAG_DACCOUNT record) copied into `count`,
// IDTAG_CONVERTER goes to `converter` (18 bytes), IDTAG_FIFO to `fifo`
// (9 bytes). The caller fills the buffers with 0xFF first.
void ScanDacRecords(const std::uint8_t* data, std::size_t size, std::uint8_t* count, std::uint8_t* converter,
                    std::uint8_t* fifo);

// The FIFO size in bytes that an IDTAG_FIFO record gives (its bytes 6 and 7,
// a and b): 2^a words of 2^(b+2) bits, computed in 32-bit arithmetic: a
// width code of 30 or more makes the word width wrap to 0 bits, so the size
// is 0. A size of 2^31 bytes or more has no meaning for the converter; it
// answers 0 too. A size of 0 leaves the size to the service's measurement.
std::uint32_t FifoSizeFromRecord(std::uint8_t depthExponent, std::uint8_t widthCode);

}  // namespace sidedrv

#endif  // MDACOUT_INTERNAL_ID_DATA_H
