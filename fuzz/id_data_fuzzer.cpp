// Arbitrary identification data for SIDE_initAuto and SIDE_initData.
//
// The data lies in a heap block of exactly the input's length, so that any
// read past it is caught. Its size word (the u16 at byte 4) is the caller's
// statement of how much data there is: an input whose size word claims more
// than the input holds has it folded back into the input's length, and
// inputs shorter than the 6 bytes up to the size word are not data at all.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "creation_check.h"
#include "mdacout/side.h"
#include "mdacout_internal/little_endian.h"

namespace {

InitRecord Setting(const char* key, const char* value) {
  InitRecord record{};
  std::strncpy(record.key, key, sizeof record.key - 1);
  std::strncpy(record.value, value, sizeof record.value - 1);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 6) return 0;
  auto data = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(data.get(), input, size);
  const std::size_t sizeWord = sidedrv::ReadU16LE(data.get() + 4);
  if (sizeWord > size) {
    sidedrv::WriteU16LE(data.get() + 4, static_cast<std::uint16_t>(sizeWord % (size + 1)));
  }

  // SIDE_initAuto: no settings, so it cannot fail; the identity text stays
  // within its 128 bytes.
  auto text = std::make_unique<char[]>(128);
  std::memset(text.get(), 0x7F, 128);
  void* module = nullptr;
  std::int32_t result = SIDE_initAuto(&module, data.get(), text.get(), nullptr);
  fuzz::Require(module != nullptr, "SIDE_initAuto creates a module");
  fuzz::Require(std::memchr(text.get(), '\0', 128) != nullptr, "the identity text ends in 128");
  fuzz::Require(std::strncmp(text.get(), "type=0x", 7) == 0, "the identity text is written");
  fuzz::CheckCreatedAndDestroy(module, result);

  // SIDE_initData without settings, and with settings that check the pid
  // and replace type and DAC values.
  module = nullptr;
  result = SIDE_initData(&module, data.get(), nullptr, 0);
  fuzz::Require(module != nullptr, "SIDE_initData without settings creates a module");
  fuzz::CheckCreatedAndDestroy(module, result);

  const InitRecord settings[] = {Setting("pid", "0x1A2B3C"), Setting("mez", "300"), Setting("daccnt", "260"),
                                 Setting("dacfifosize", "0"), Setting("extclk", "12288000")};
  module = nullptr;
  result = SIDE_initData(&module, data.get(), settings, 5);
  fuzz::Require(module == nullptr || result == 300, "a configured type is answered");
  fuzz::CheckCreatedAndDestroy(module, result);
  return 0;
}
