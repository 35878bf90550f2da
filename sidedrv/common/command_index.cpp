#include "common/command_index.h"

namespace sidedrv {

void CommandIndex::Place(std::uint32_t code, const CmdEntry* entry) {
  for (std::uint32_t at = Home(code);; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.entry != nullptr && slot.code == code) return;  // the first one stays
    if (slot.entry == nullptr) {
      slot = {code, entry};
      ++used_;
      return;
    }
  }
}

void CommandIndex::Add(std::uint32_t code, const CmdEntry* entry) {
  if (entry == nullptr) return;
  if (2 * (used_ + 1) > slots_.size()) {
    // Twice the slots (16 at first), every pair placed again. The table
    // holds one pair per code, the first one added, so the order in which
    // they move does not matter.
    std::vector<Slot> previous(slots_.size() < 8 ? 16 : 2 * slots_.size(), Slot{0, nullptr});
    previous.swap(slots_);
    mask_ = static_cast<std::uint32_t>(slots_.size()) - 1;
    shift_ = 32;
    for (std::size_t size = slots_.size(); size > 1; size >>= 1) --shift_;
    used_ = 0;
    for (const Slot& slot : previous) {
      if (slot.entry != nullptr) Place(slot.code, slot.entry);
    }
  }
  Place(code, entry);
}

}  // namespace sidedrv
