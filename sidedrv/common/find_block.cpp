#include "common/find_block.h"

#include "common/module.h"

namespace sidedrv {

std::int32_t FindBlock(CModule* module, std::int32_t serviceIndex, std::uint32_t id) {
  RegRequest request{};
  request.serviceIndex = serviceIndex;
  for (std::int32_t block = 0; block < REG_BLOCK_COUNT; ++block) {
    request.block = block;
    request.reg = REG_BLOCK_ID;
    if (module->CallBase(REG_READ_INDIRECT, &request) != 0) return -1;
    if (request.value == id) return block;
  }
  return -1;
}

}  // namespace sidedrv
