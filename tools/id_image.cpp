/*
 * Builds an identification image from a file or the built-in array, pads it with zeros and checks
 * it by walking its records as the driver does. LoadIdImage reads, pads and then checks, while
 * DefaultIdImage only pads. The check makes three walks that differ in which tags have a fixed
 * size: one finds the FIFO record, one finds where the first run ends, and one starts there to
 * find the identity record. The first fault found ends the check and becomes either the error or,
 * with `lax`, the warning.
 */
#include "tools/id_image.h"

#include <cstdio>

#include "host/input_file.h"
#include "mdacout/side.h"

#include "mdacout_internal/little_endian.h"

namespace dacout {

extern const std::uint8_t kDefaultIdImage[];
extern const std::size_t kDefaultIdImageSize;
extern const char kDefaultIdImageOrigin[];

namespace {

IdImage Padded(std::vector<std::uint8_t> bytes, const std::string& origin) {
  IdImage image;
  // Taken before the padding, so that it counts the source's own bytes only.
  image.fileSize = bytes.size();
  image.origin = origin;
  std::size_t sizeWord = 0;
  if (bytes.size() >= 6) sizeWord = sidedrv::ReadU16LE(&bytes[4]);
  // The larger of the two sizes decides: 100 bytes whose size word says 300 grow to 364, and with
  // a size word of 80 they grow to 164.
  const std::size_t reach = (sizeWord > bytes.size() ? sizeWord : bytes.size()) + kIdImageSlack;
  bytes.resize(reach, 0);
  image.bytes = std::move(bytes);
  return image;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

bool IsEnd(std::uint16_t tag) { return tag == IDTAG_END || tag == IDTAG_END_ALT; }

// The largest size_t stands for "no position", since 0 is a valid one.
constexpr std::size_t kNotFound = ~std::size_t{0};
// The sizes the driver's walks step over a record they copy by.
constexpr std::size_t kIdentitySize = 18;
constexpr std::size_t kDacCountSize = 10;
constexpr std::size_t kConverterSize = 18;
constexpr std::size_t kFifoSize = 9;
constexpr std::size_t kClocksSize = 22;

// The record walk as the driver makes it, within `end`: from `at` to an end
// tag (answers the position two bytes behind it, *ended true). A record
// whose tag `step` knows is stepped over by that size, any other by its
// length; the first record tagged `wanted` has its position in *found.
template <typename Step>
std::size_t Walk(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end, Step step,
                 std::uint16_t wanted, std::size_t* found, bool* ended) {
  *ended = false;
  // A step may carry `at` past `end`, so the comparison comes first: the unsigned difference would
  // otherwise wrap to a huge number.
  while (at < end && end - at >= 2) {
    const std::uint16_t tag = sidedrv::ReadU16LE(&bytes[at]);
    if (IsEnd(tag)) {
      *ended = true;
      return at + 2;
    }
    // Only the first match is kept, which requires the caller to set *found to kNotFound
    // beforehand.
    if (tag == wanted && *found == kNotFound) *found = at;
    if (const std::size_t size = step(tag); size != 0) {
      at += size;
      continue;
    }
    // A record of unknown size needs its whole header, a tag and a length of two bytes each. A
    // length of 6 moves on by 10, and a length of 0 still by 4, so the walk always advances.
    if (end - at < 4) break;
    at += 4 + std::size_t{sidedrv::ReadU16LE(&bytes[at + 2])};
  }
  return end;
}

// WhatIsWrong: CheckIdImage's finding as a text, "" for none.
std::string WhatIsWrong(const std::vector<std::uint8_t>& bytes, std::size_t fileSize) {
  if (fileSize < 6)
    return "holds " + std::to_string(fileSize) + " bytes; an identification image holds at least 6";
  const std::size_t size = sidedrv::ReadU16LE(&bytes[4]);
  // The walks below are bounded by the size word, so it must not exceed what the file really
  // holds.
  if (size < 6 || size > fileSize) {
    return "its size word (bytes 4..5) says " + std::to_string(size) + " bytes, the file holds " +
           std::to_string(fileSize);
  }
  const std::uint16_t first = sidedrv::ReadU16LE(&bytes[0]);
  if (first != IDTAG_IDENTITY) {
    return "it begins with the tag " + Hex(first) + ", not the identity record (" + Hex(IDTAG_IDENTITY) + ")";
  }
  // The size test comes first: the tag at bytes 18 and 19 belongs to the image only if that has at
  // least 20 bytes.
  if (size < kIdentitySize + 2 || sidedrv::ReadU16LE(&bytes[kIdentitySize]) != IDTAG_DACCOUNT) {
    return "no DAC count record (" + Hex(IDTAG_DACCOUNT) + ") directly behind the identity record (byte " +
           std::to_string(kIdentitySize) + ")";
  }
  // The first run: the FIFO record is decoded from it.
  std::size_t fifo = kNotFound;
  bool ended = false;
  Walk(
      bytes, 0, size,
      [](std::uint16_t tag) -> std::size_t {
        // The identity record is stepped over together with the DAC count record behind it, 28
        // bytes in one step.
        return tag == IDTAG_IDENTITY    ? kIdentitySize + kDacCountSize
               : tag == IDTAG_CONVERTER ? kConverterSize
               : tag == IDTAG_FIFO      ? kFifoSize
                                        : 0;
      },
      IDTAG_FIFO, &fifo, &ended);
  // The identity's run starts behind the end of the walk for the clocks.
  std::size_t unused = kNotFound;
  // Here only the clocks record has a fixed size and all others go by their length words, so this
  // walk may end elsewhere than the first. Its end position and its `ended` are the ones used from
  // here on.
  const std::size_t second = Walk(
      bytes, 0, size, [](std::uint16_t tag) -> std::size_t { return tag == IDTAG_CLOCKS ? kClocksSize : 0; },
      IDTAG_CLOCKS, &unused, &ended);
  if (!ended)
    return "no end tag (0x0 or 0xFFFF) ends the first run of records within its " + std::to_string(size) +
           " bytes";
  if (fifo != kNotFound) {
    // A walk reports a record by its tag alone, so its body may still cross the end: in an image
    // of 100 bytes, a FIFO record at 95 would need 104.
    if (fifo + kFifoSize > size)
      return "the FIFO record at byte " + std::to_string(fifo) + " reaches past the image's end";
    const std::uint8_t width = bytes[fifo + 7];
    if (width == 0 || width >= 30) {
      return "the FIFO record at byte " + std::to_string(fifo) + " gives the width code " +
             std::to_string(width) + " (1..29: words of 2^(code+2) bits)";
    }
  }
  // The second run: the identity the module is named by.
  std::size_t identity = kNotFound;
  // `ended` is not looked at after this walk, so the second run may lack an end tag. If the first
  // run fills the image, the walk stops at once and finds no identity.
  Walk(
      bytes, second, size,
      [](std::uint16_t tag) -> std::size_t { return tag == IDTAG_IDENTITY ? kIdentitySize : 0; },
      IDTAG_IDENTITY, &identity, &ended);
  if (identity == kNotFound) {
    return "the second run of records (from byte " + std::to_string(second) +
           ") holds no identity record: the module would have no type, version or pid";
  }
  if (identity + kIdentitySize > size) {
    return "the identity record at byte " + std::to_string(identity) + " reaches past the image's end (" +
           std::to_string(size) + " bytes)";
  }
  // The pid takes bytes 7 to 10 of the record and the type bytes 11 and 12, both within the 18
  // bytes just checked.
  const std::uint32_t pid = sidedrv::ReadU32LE(&bytes[identity + 7]);
  const std::uint16_t type = sidedrv::ReadU16LE(&bytes[identity + 11]);
  if (pid == 0xFFFFFFFFu)
    return "the identity record at byte " + std::to_string(identity) + " gives the pid 0xFFFFFFFF (no pid)";
  if (type == 0xFFFF)
    return "the identity record at byte " + std::to_string(identity) + " gives the type 0xFFFF (no type)";
  return "";
}

}  // namespace

Outcome CheckIdImage(const std::vector<std::uint8_t>& bytes, std::size_t fileSize) {
  std::string wrong = WhatIsWrong(bytes, fileSize);
  return wrong.empty() ? Outcome::Ok() : Outcome::Input(std::move(wrong));
}

IdImage DefaultIdImage() {
  return Padded(std::vector<std::uint8_t>(kDefaultIdImage, kDefaultIdImage + kDefaultIdImageSize),
                std::string("built-in ") + kDefaultIdImageOrigin);
}

Expected<IdImage> LoadIdImage(const std::string& path, bool lax) {
  std::string text;
  if (std::string why; !host::ReadInputFile(path, host::InputKind::IdImage, &text, &why))
    return Outcome::Input(why);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // This refusal holds with `lax` too, because a shorter file has no complete size word.
  if (bytes.size() < 6) {
    return Outcome::Input(path + ": an identification image holds at least 6 bytes, this one " +
                          std::to_string(bytes.size()));
  }
  // Saved before `bytes` is moved into Padded; the check needs the unpadded size.
  const std::size_t fileSize = bytes.size();
  IdImage padded = Padded(std::move(bytes), path);
  if (const Outcome checked = CheckIdImage(padded.bytes, fileSize); !checked) {
    if (!lax) {
      return Outcome::Input(path + ": not an identification image the driver can read: " + checked.message +
                            " (--lax uses it all the same)");
    }
    padded.warning = path + ": warning: " + checked.message + " (--lax: used all the same)";
  }
  return padded;
}

}  // namespace dacout
