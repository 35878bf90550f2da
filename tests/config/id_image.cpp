#include "id_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mdacout_internal/little_endian.h"

namespace configtest {
namespace {

using sidedrv::WriteU16LE;
using sidedrv::WriteU32LE;

// Fixed: a record of `size` bytes in all (header included), fields 0.
Bytes Fixed(std::uint16_t tag, std::size_t size) {
  // `size` must be at least 4, or the header would not fit.
  Bytes out(size, 0);
  WriteU16LE(&out[0], tag);
  // The length leaves out the 4 header bytes: a record of 18 bytes states 14.
  WriteU16LE(&out[2], static_cast<std::uint16_t>(size - 4));
  return out;
}

}  // namespace

Bytes Record(std::uint16_t tag, const Bytes& payload) {
  return RecordWithLength(tag, static_cast<std::uint16_t>(payload.size()), payload);
}

// `length` is not checked against the payload, so a test can build a record that misstates its own
// length.
Bytes RecordWithLength(std::uint16_t tag, std::uint16_t length, const Bytes& payload) {
  Bytes out(4, 0);
  WriteU16LE(&out[0], tag);
  WriteU16LE(&out[2], length);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes Identity(std::uint32_t pid, std::uint16_t type, std::uint8_t version) {
  Bytes out = Fixed(IDTAG_IDENTITY, 18);
  // The fields are not aligned: the pid takes bytes 7 to 10 and the type 11 and 12.
  WriteU32LE(&out[7], pid);
  WriteU16LE(&out[11], type);
  out[13] = version;
  return out;
}

Bytes DacCount(std::uint8_t count) {
  Bytes out = Fixed(IDTAG_DACCOUNT, 10);
  out[9] = count;
  return out;
}

Bytes Converter(std::uint8_t bits, std::uint8_t encoding, std::uint32_t minRate, std::uint32_t maxRate,
                std::uint16_t outRange) {
  Bytes out = Fixed(IDTAG_CONVERTER, 18);
  out[6] = bits;
  out[7] = encoding;
  WriteU32LE(&out[8], minRate);
  WriteU32LE(&out[12], maxRate);
  WriteU16LE(&out[16], outRange);
  return out;
}

Bytes Fifo(std::uint8_t depthExponent, std::uint8_t widthCode) {
  // With its odd size of 9, the record after this one starts at an odd offset if this one starts
  // at an even one.
  Bytes out = Fixed(IDTAG_FIFO, 9);
  out[6] = depthExponent;
  out[7] = widthCode;
  return out;
}

Bytes Clocks(std::uint8_t flag, std::uint32_t refgen1, std::uint32_t refgen2, std::uint16_t refpvs) {
  Bytes out = Fixed(IDTAG_CLOCKS, 22);
  out[5] = flag;
  WriteU32LE(&out[8], refgen1);
  WriteU32LE(&out[12], refgen2);
  WriteU16LE(&out[18], refpvs);
  return out;
}

Bytes End(std::uint16_t tag) {
  // An end tag stands alone, with no length word behind it.
  Bytes out(2, 0);
  WriteU16LE(&out[0], tag);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Image(std::initializer_list<Bytes> parts) {
  Bytes out = Concat(parts);
  // 6 bytes are the least that hold the size word, and 0xFFFF is the most it can state.
  if (out.size() < 6 || out.size() > 0xFFFF) throw std::length_error("image size");
  return WithSizeWord(out, static_cast<std::uint16_t>(out.size()));
}

Bytes WithSizeWord(Bytes bytes, std::uint16_t size) {
  // Needs at least 6 bytes. The vector keeps its length even when `size` states less.
  WriteU16LE(&bytes[4], size);
  return bytes;
}

Bytes ExampleImage() {
  std::ifstream file(MDACOUT_SOURCE_DIR "/examples/submodule.idimg", std::ios::binary);
  // Throws, so that a missing file does not pass for an empty image.
  if (!file) throw std::runtime_error("examples/submodule.idimg cannot be read");
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The heap block ends with the last byte, so a memory checker can notice a read beyond it.
ExactBuffer::ExactBuffer(const Bytes& bytes)
    : data_(std::make_unique<std::uint8_t[]>(bytes.size())), size_(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), data_.get());
}

ExactRecords::ExactRecords(const std::vector<InitRecord>& records)
    : records_(std::make_unique<InitRecord[]>(records.size())),
      count_(static_cast<std::int32_t>(records.size())) {
  std::copy(records.begin(), records.end(), records_.get());
}

InitRecord RawRecord(const std::string& key, const std::string& value) {
  InitRecord record{};
  // Text that is too long is cut, and text that fills its field gets no terminating NUL; shorter
  // text is followed by zeros.
  std::memcpy(record.key, key.data(), std::min(key.size(), sizeof record.key));
  std::memcpy(record.value, value.data(), std::min(value.size(), sizeof record.value));
  return record;
}

}  // namespace configtest
