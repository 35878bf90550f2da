// sidedrv/common/command_index.h - from a command code to its descriptor in
// a few instructions.
//
// A service registers its descriptors one by one, and a command is carried
// out by the first registered descriptor with its code. The index answers
// that same descriptor without walking the list: it is an open-addressing
// hash table of the codes, filled as the descriptors are registered, that
// keeps the descriptor it saw first for a code and ignores later ones.
#ifndef SIDEDRV_COMMON_COMMAND_INDEX_H
#define SIDEDRV_COMMON_COMMAND_INDEX_H

#include <cstdint>
#include <vector>

namespace sidedrv {

struct CmdEntry;

class CommandIndex {
 public:
  // Add: `entry`, registered with `code`, answers that code unless an
  // earlier entry already does.
  void Add(std::uint32_t code, const CmdEntry* entry);
  // Find: the first added entry with `code`, or null.
  const CmdEntry* Find(std::uint32_t code) const {
    if (slots_.empty()) return nullptr;
    for (std::uint32_t at = Home(code);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.entry == nullptr || slot.code == code) return slot.entry;
    }
  }

 private:
  struct Slot {
    std::uint32_t code;
    const CmdEntry* entry;  // null: the slot is free
  };
  // Fibonacci hashing: the top bits of code * 2^32/phi.
  std::uint32_t Home(std::uint32_t code) const { return (code * 0x9E3779B1u) >> shift_; }
  // Place: puts the pair into the first free slot of its probe sequence
  // unless that sequence already holds the code.
  void Place(std::uint32_t code, const CmdEntry* entry);

  // A power of two of slots, at most half of them used, so that every
  // probe ends at a free slot.
  std::vector<Slot> slots_;
  std::uint32_t mask_ = 0;
  std::uint32_t shift_ = 32;
  std::uint32_t used_ = 0;
};

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_COMMAND_INDEX_H
