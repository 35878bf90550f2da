/*
 * Tests values against a field's ranges and puts those ranges into words. CheckField decides
 * through Field::Allows, and its refusal and FieldHelp both take their range from RangeText, so
 * help and errors agree.
 */
#include "command_fields.h"

#include <cstdio>

namespace host {
namespace {

// Up to 32 in decimal, above that in hex: 20 gives "20", 127 gives "0x7F".
std::string Number(std::uint64_t value) {
  if (value <= 32) return std::to_string(value);
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The width in bits of 0..high when high is 2^n - 1, else 0.
int Bits(std::uint32_t high) {
  int bits = 0;
  for (std::uint64_t all = 0; all < high; all = (all << 1) | 1u) ++bits;
  // For high = 20 the loop stops at 31 with bits = 5, and 31 != 20 gives 0. The 64-bit shift keeps
  // bits = 32 defined.
  return (std::uint64_t{1} << bits) - 1 == high ? bits : 0;
}

}  // namespace

const std::vector<const Field*>& AllFields() {
  using namespace fields;
  static const std::vector<const Field*> all = {
      &kLeadBits, &kWord16, &kSelLow,  &kFlag6,  &kFlag7,  &kSelHigh, &kFlag14,  &kSelectField, &kSelect,
      &kChipAddress, &kChipData, &kBank, &kBankWord, &kUpper6, &kBit1, &kBit0, &kLastByte, &kR0Bit5,
      &kR0Field, &kR1Bit7, &kR1Bit6, &kR1Bit3, &kR1Bit2, &kR1Field,
  };
  return all;
}

std::string RangeText(const Field& field) {
  std::string text;
  for (int i = 0; i < field.rangeCount; ++i) {
    const FieldRange& range = field.ranges[i];
    if (i > 0) text += " or ";
    text += range.low == range.high ? Number(range.low) : Number(range.low) + ".." + Number(range.high);
  }
  if (field.rangeCount == 1 && field.ranges[0].low == 0) {
    const int bits = Bits(field.ranges[0].high);
    if (bits == 1) text += " (1 bit)";
    if (bits > 1) text += " (" + std::to_string(bits) + " bits)";
  }
  return text;
}

std::string FieldHelp(const Field& field) { return std::string(field.help) + "; " + RangeText(field); }

bool CheckField(const Field& field, std::uint64_t value, std::string* error) {
  // The 64-bit comparison must come first: the cast alone would turn 0x100000001 into 1 and accept
  // it.
  if (value <= 0xFFFFFFFFu && field.Allows(static_cast<std::uint32_t>(value))) return true;
  *error = Number(value) + " is out of range for " + std::string(field.help) + ": " + RangeText(field);
  return false;
}

}  // namespace host
