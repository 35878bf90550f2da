// tests/config/id_image.h - identification images for the configuration
// tests: records built field by field, and images held in heap blocks of
// exactly their length, so that AddressSanitizer catches any read past
// what the caller supplied.
//
//   const Bytes image = Image({Identity(0x1234, 0x55, 2), DacCount(8), End(),
//                              Identity(0x1234, 0x55, 2), End()});
//   ExactBuffer data(image);  // data.Get() for SIDE_initAuto
#ifndef TESTS_CONFIG_ID_IMAGE_H
#define TESTS_CONFIG_ID_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "mdacout/side.h"

namespace configtest {

using Bytes = std::vector<std::uint8_t>;

// Record: u16 tag, u16 length of the payload, the payload.
Bytes Record(std::uint16_t tag, const Bytes& payload);
// Record with a length field that says `length` whatever the payload holds.
Bytes RecordWithLength(std::uint16_t tag, std::uint16_t length, const Bytes& payload);

// The known records with the fields the driver reads; everything else 0.
Bytes Identity(std::uint32_t pid, std::uint16_t type, std::uint8_t version);
Bytes DacCount(std::uint8_t count);
Bytes Converter(std::uint8_t bits, std::uint8_t encoding, std::uint32_t minRate, std::uint32_t maxRate,
                std::uint16_t outRange);
Bytes Fifo(std::uint8_t depthExponent, std::uint8_t widthCode);
Bytes Clocks(std::uint8_t flag, std::uint32_t refgen1, std::uint32_t refgen2, std::uint16_t refpvs);
// End: an end tag, 0x0000 or 0xFFFF.
Bytes End(std::uint16_t tag = IDTAG_END);

// Concat: the parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);
// Image: the parts one after the other, with the size word (the u16 at byte
// 4) set to the whole length; the first part must be at least 6 bytes long.
Bytes Image(std::initializer_list<Bytes> parts);
// WithSizeWord: `bytes` with the size word set to `size`.
Bytes WithSizeWord(Bytes bytes, std::uint16_t size);

// ExampleImage: examples/submodule.idimg, the image the project ships.
Bytes ExampleImage();

// ExactBuffer: a heap block of exactly the bytes given.
class ExactBuffer {
 public:
  explicit ExactBuffer(const Bytes& bytes);
  const std::uint8_t* Get() const { return data_.get(); }
  std::size_t Size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

// ExactRecords: an array of exactly `records.size()` initialisation records
// on the heap.
class ExactRecords {
 public:
  explicit ExactRecords(const std::vector<InitRecord>& records);
  const InitRecord* Get() const { return records_.get(); }
  std::int32_t Count() const { return count_; }

 private:
  std::unique_ptr<InitRecord[]> records_;
  std::int32_t count_;
};

// RawRecord: `key` and `value` copied byte for byte into their fields (cut
// to 32 and 260 bytes), the rest of each field 0. A text as long as its
// field leaves that field without a NUL.
InitRecord RawRecord(const std::string& key, const std::string& value);

}  // namespace configtest

#endif  // TESTS_CONFIG_ID_IMAGE_H
