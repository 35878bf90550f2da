/*
 * Answers register requests from plain arrays, so that a request costs little more than a bounds
 * check and a load or store. The constructor clears the caller's state and seeds the block
 * identifiers, and BaseEntry then serves requests from that same state.
 */
#include "register_file.h"

#include <cstring>

namespace bench {

RegisterFile::RegisterFile(RegisterFileState* state, std::int32_t mainBlock, std::int32_t dacBlock,
                           std::uint32_t pid) {
  std::memset(state, 0, sizeof *state);
  object_.head.pid = pid;
  object_.state = state;
  state->indirect[mainBlock][REG_BLOCK_ID] = MAIN_BLOCK_ID;
  state->indirect[dacBlock][REG_BLOCK_ID] = DAC_BLOCK_ID;
  state->indirect[dacBlock][REG_FIFO_WIDTH] = 32;
  state->indirect[dacBlock][REG_FIFO_DEPTH] = 128;
}

std::uint32_t& RegisterFile::Indirect(std::int32_t block, std::uint32_t reg) {
  return object_.state->indirect[block][reg];
}

std::int32_t RegisterFile::BaseEntry(void* baseObject, std::uint32_t, std::uint32_t op, RegRequest* request) {
  auto* object = static_cast<Object*>(baseObject);
  ++object->requests;
  RegisterFileState* state = object->state;
  // As an unsigned number a negative block becomes huge (-1 is 0xFFFFFFFF), so one comparison
  // rejects both ends.
  const auto block = static_cast<std::uint32_t>(request->block);
  const std::uint32_t reg = request->reg;
  if (block >= REG_BLOCK_COUNT) return -1;
  switch (op) {
    case REG_READ_DIRECT:
      if (reg >= kDirectRegisters) return -1;
      request->value = state->direct[block][reg];
      return 0;
    case REG_READ_INDIRECT:
      if (reg >= kIndirectRegisters) return -1;
      request->value = state->indirect[block][reg];
      return 0;
    case REG_WRITE_INDIRECT:
      if (reg >= kIndirectRegisters) return -1;
      state->indirect[block][reg] = request->value;
      return 0;
    // A block write only has its register number checked; its data is dropped.
    case REG_WRITE_BLOCK: return reg < kDirectRegisters ? 0 : -1;
    default: return -1;
  }
}

}  // namespace bench
