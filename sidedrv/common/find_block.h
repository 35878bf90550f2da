// sidedrv/common/find_block.h - finding a register block by its identifier.
#ifndef SIDEDRV_COMMON_FIND_BLOCK_H
#define SIDEDRV_COMMON_FIND_BLOCK_H

#include <cstdint>

namespace sidedrv {

class CModule;

// FindBlock reads indirect register 0x100 of blocks 0..15 in turn and
// answers the first block whose identifier equals `id` (all 32 bits), or -1.
// A read answered with anything but 0 ends the search with -1.
std::int32_t FindBlock(CModule* module, std::int32_t serviceIndex, std::uint32_t id);

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_FIND_BLOCK_H
