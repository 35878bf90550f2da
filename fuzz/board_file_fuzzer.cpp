// Board descriptions: any text is either a description whose every value
// lies within the board, or one bounded "origin:line: what" message that
// leaves the description as it was. A fault that was read is written back
// in the same syntax and reads again as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emu/board_file.h"

namespace {

bool SameFault(const emu::Fault& a, const emu::Fault& b) {
  return a.op == b.op && a.block == b.block && a.reg == b.reg && a.result == b.result &&
         a.perform == b.perform && a.remaining == b.remaining;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(input), size);
  emu::BoardDescription description;
  std::string error;
  if (!emu::ParseBoardDescription(text, "b.txt", &description, &error)) {
    if (error.rfind("b.txt:", 0) != 0 || error.size() > 400) std::abort();
    if (!description.presets.empty() || !description.faults.empty()) std::abort();
    return 0;
  }
  const emu::BoardConfig& config = description.config;
  for (const std::int32_t block : {config.mainBlock, config.dacBlock}) {
    if (block < -1 || block >= REG_BLOCK_COUNT) std::abort();
  }
  for (const emu::RegisterPreset& preset : description.presets) {
    if (preset.space == emu::RegisterPreset::Space::Chip) {
      if (preset.reg >= emu::kChipRegisters || preset.value > 0xFF) std::abort();
      continue;
    }
    const std::uint32_t count =
        preset.space == emu::RegisterPreset::Space::Indirect ? emu::kIndirectCount : emu::kDirectCount;
    if (preset.block < 0 || preset.block >= REG_BLOCK_COUNT || preset.reg >= count) std::abort();
  }
  for (const emu::Fault& fault : description.faults) {
    emu::Fault again;
    std::string problem;
    if (!emu::ParseFault(emu::FormatFault(fault), &again, &problem) || !SameFault(fault, again)) std::abort();
  }
  // The presets land on a board without a fault.
  emu::Board board(config);
  emu::ApplyPresets(board, description.presets);
  return 0;
}
