// sidedrv/common/submodule_props.h - the submodule property block.
//
// 81 bytes, packed, little-endian (the targets are little-endian machines):
//   0 refgen1  4 refgen2  8 sysrefgen  12 extclk  16 reserved[3]
//   19 refpvs  23 reserved[54]  77 closing word
#ifndef SIDEDRV_COMMON_SUBMODULE_PROPS_H
#define SIDEDRV_COMMON_SUBMODULE_PROPS_H

#include <bit>
#include <cstdint>

namespace sidedrv {

static_assert(std::endian::native == std::endian::little,
              "property blocks and records are laid out little-endian");

#pragma pack(push, 1)
struct SubModuleProps {
  std::uint32_t refgen1;
  std::uint32_t refgen2;
  std::uint32_t sysrefgen;
  std::uint32_t extclk;
  std::uint8_t reserved1[3];
  std::uint32_t refpvs;
  std::uint8_t reserved2[54];
  std::uint32_t closingWord;
};
#pragma pack(pop)
static_assert(sizeof(SubModuleProps) == 81, "SubModuleProps is 81 packed bytes");

// The template every module starts from.
extern const SubModuleProps kSubModulePropsTemplate;

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_SUBMODULE_PROPS_H
