// Arbitrary initialisation records for SIDE_initData.
//
// Input layout: a little-endian 32-bit count, then the records, 292 bytes
// each (32-byte key, 260-byte value, taken as they are: keys and values
// need not be NUL-terminated). The records lie in a heap array of exactly
// the whole records the input holds. A negative count is passed as it is; a
// count of zero or more is folded into 0..the number of records, since
// the caller promises that many records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "creation_check.h"
#include "example_image.h"
#include "mdacout/side.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t count;
  std::memcpy(&count, input, sizeof count);
  const std::size_t available = (size - 4) / sizeof(InitRecord);
  if (count >= 0) count = static_cast<std::int32_t>(static_cast<std::size_t>(count) % (available + 1));

  // An exact array; with no whole record the driver gets a pointer to an
  // empty block.
  auto records = std::make_unique<InitRecord[]>(available);
  if (available > 0) std::memcpy(records.get(), input + 4, available * sizeof(InitRecord));

  // Without identification data, and with the shipped image (whose pid a
  // "pid" record may contradict).
  const std::vector<std::uint8_t>& example = fuzz::ExampleImage();
  auto image = std::make_unique<std::uint8_t[]>(example.size());
  std::memcpy(image.get(), example.data(), example.size());
  for (const std::uint8_t* idData :
       {static_cast<const std::uint8_t*>(nullptr), static_cast<const std::uint8_t*>(image.get())}) {
    void* module = nullptr;
    const std::int32_t result = SIDE_initData(&module, idData, records.get(), count);
    fuzz::Require(idData != nullptr || module != nullptr,
                  "without identification data there is nothing to mismatch");
    fuzz::CheckCreatedAndDestroy(module, result);
  }
  return 0;
}
