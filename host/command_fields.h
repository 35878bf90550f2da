// host/command_fields.h - the fields of the DAC commands' argument blocks,
// with the values that reach the hardware unchanged.
//
// The driver cuts every field to its width and clamps the chip's r0field,
// so a value outside these ranges would be changed in silence. Every front
// end (the dacout command line, its scripts, a browser panel) checks what
// the user gave against this one table before anything is sent, and says
// which field and which range:
//
//   std::string error;
//   if (!host::CheckField(host::fields::kSelect, value, &error))
//     ...;  // error: "4 is out of range for the select value: 0..3 (2 bits)"
#ifndef HOST_COMMAND_FIELDS_H
#define HOST_COMMAND_FIELDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct FieldRange {
  std::uint32_t low;
  std::uint32_t high;
};

struct Field {
  std::string_view key;   // "chip.r0field": stable, for front ends
  std::string_view help;  // what the field sets, for a person
  FieldRange ranges[2];   // the values that reach the hardware unchanged
  int rangeCount;

  bool Allows(std::uint32_t value) const {
    for (int i = 0; i < rangeCount; ++i) {
      if (value >= ranges[i].low && value <= ranges[i].high) return true;
    }
    return false;
  }
};

namespace fields {

// clang-format off
inline constexpr Field kLeadBits    {"lead.bits",     "bit 0: the DAC block leads, bit 1: the main block leads", {{0, 3}}, 1};
inline constexpr Field kWord16      {"word16.word",   "the 16-bit word of DAC register 0x10", {{0, 0xFFFF}}, 1};
inline constexpr Field kSelLow      {"leadfields.selLow",  "bits 4..0 of register 5", {{0, 0x1F}}, 1};
inline constexpr Field kFlag6       {"leadfields.flag6",   "bit 6 of register 5", {{0, 1}}, 1};
inline constexpr Field kFlag7       {"leadfields.flag7",   "bit 7 of register 5", {{0, 1}}, 1};
inline constexpr Field kSelHigh     {"leadfields.selHigh", "bits 12..8 of register 5", {{0, 0x1F}}, 1};
inline constexpr Field kFlag14      {"leadfields.flag14",  "bit 14 of register 5", {{0, 1}}, 1};
inline constexpr Field kSelectField {"sel.value",     "the select field of DAC register 0x17", {{0, 3}}, 1};
inline constexpr Field kSelect      {"chip.select",   "the select value", {{0, 3}}, 1};
// Bit 7 of the chip port's address byte asks for a read, so only 0..0x7F
// can be written or read.
inline constexpr Field kChipAddress {"chip.address",  "the chip register; bit 7 of the port's address byte is its read flag", {{0, 0x7F}}, 1};
inline constexpr Field kChipData    {"chip.data",     "the byte to write", {{0, 0xFF}}, 1};
inline constexpr Field kBank        {"chip.bank",     "the bank b: chip registers 6b+2 .. 6b+7", {{0, 3}}, 1};
inline constexpr Field kBankWord    {"chip.word",     "registers 6b+2 (low byte) .. 6b+5", {{0, 0xFFFFFFFFu}}, 1};
inline constexpr Field kUpper6      {"chip.upper6",   "bits 7..2 of register 6b+6", {{0, 0x3F}}, 1};
inline constexpr Field kBit1        {"chip.bit1",     "bit 1 of register 6b+6", {{0, 1}}, 1};
inline constexpr Field kBit0        {"chip.bit0",     "bit 0 of register 6b+6", {{0, 1}}, 1};
inline constexpr Field kLastByte    {"chip.lastByte", "register 6b+7", {{0, 0xFF}}, 1};
inline constexpr Field kR0Bit5      {"chip.r0bit5",   "register 0, bit 5", {{0, 1}}, 1};
// The driver clamps r0field: below 4 it sends 1, above 20 it sends 20.
inline constexpr Field kR0Field     {"chip.r0field",  "register 0, bits 4..0; the driver clamps any other value", {{1, 1}, {4, 20}}, 2};
inline constexpr Field kR1Bit7      {"chip.r1bit7",   "register 1, bit 7", {{0, 1}}, 1};
inline constexpr Field kR1Bit6      {"chip.r1bit6",   "register 1, bit 6", {{0, 1}}, 1};
inline constexpr Field kR1Bit3      {"chip.r1bit3",   "register 1, bit 3", {{0, 1}}, 1};
inline constexpr Field kR1Bit2      {"chip.r1bit2",   "register 1, bit 2", {{0, 1}}, 1};
inline constexpr Field kR1Field     {"chip.r1field",  "register 1, bits 1..0", {{0, 3}}, 1};
// clang-format on

}  // namespace fields

// Every field above, for a front end that lists them.
const std::vector<const Field*>& AllFields();

// The values a field takes: "0..3 (2 bits)", "1 or 4..20", "0..0x7F".
std::string RangeText(const Field& field);
// The help of an option that sets `field`: its help and its range.
std::string FieldHelp(const Field& field);
// Whether `value` reaches the field unchanged; false with
// "VALUE is out of range for HELP: RANGE".
bool CheckField(const Field& field, std::uint64_t value, std::string* error);

}  // namespace host

#endif  // HOST_COMMAND_FIELDS_H
