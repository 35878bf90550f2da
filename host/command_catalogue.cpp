/*
 * Finds catalogue rows by linear search and turns a field's ranges into text. WellFormed is
 * evaluated by the static_assert, so a malformed row stops the build. FieldHelp and CheckField
 * both take their wording from RangeText, which formats through Number and Bits, so a refusal
 * quotes the same range as the help.
 */
#include "host/command_catalogue.h"

#include <cstdio>

namespace host {
namespace {

// What every front end relies on, checked when the table is compiled.
constexpr bool WellFormed() {
  std::uint32_t previous = 0;
  // Lets the first row have any code, even 0, which would otherwise fail against the initial
  // previous.
  bool first = true;
  for (const CommandRow& row : kCatalogue) {
    if (!first && row.code <= previous) return false;  // codes ascend, each once
    first = false;
    previous = row.code;
    if (row.shape == Shape::None && (row.blockBytes != 0 || !row.fields.empty())) return false;
    if (row.shape == Shape::Words) {
      if (row.blockBytes % 4 != 0 || row.blockBytes / 4 > kMaxBlockWords) return false;
      if (row.fields.size() * 4 > row.blockBytes) return false;  // the words in, then any out
    }
    if (row.shape == Shape::Data && (row.fields.size() != 1 || row.fields[0].kind != FieldKind::Bytes))
      return false;
    for (const CommandField& field : row.fields) {
      if (field.option.empty() == field.metavar.empty()) return false;  // an option or a positional
      // The fallback is sent when an option is not given, so it must itself lie in a range.
      if (field.kind == FieldKind::Number && (field.rangeCount < 1 || !field.Allows(field.fallback)))
        return false;
    }
  }
  return true;
}
static_assert(WellFormed(), "the command catalogue's rows are ordered and their blocks match their fields");

// Decimal up to 32, hexadecimal above: 31 gives "31", 127 gives "0x7F".
std::string Number(std::uint64_t value) {
  if (value <= 32) return std::to_string(value);
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The width in bits of 0..high when high is 2^n - 1, else 0.
int Bits(std::uint32_t high) {
  int bits = 0;
  // The 64-bit counter can reach 0xFFFFFFFF without wrapping. For 31 it takes five steps and 2^5 -
  // 1 matches, giving 5; for 20 it also takes five, but 31 differs, giving 0.
  for (std::uint64_t all = 0; all < high; all = (all << 1) | 1u) ++bits;
  return (std::uint64_t{1} << bits) - 1 == high ? bits : 0;
}

}  // namespace

const CommandRow* FindRow(std::uint32_t code) {
  for (const CommandRow& row : kCatalogue) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const CommandRow* FindRowById(std::string_view id) {
  for (const CommandRow& row : kCatalogue) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::string RangeText(const CommandField& field) {
  if (field.kind == FieldKind::Bytes) return "1.." + std::to_string(field.maxBytes) + " bytes";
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

std::string FieldHelp(const CommandField& field) { return std::string(field.help) + "; " + RangeText(field); }

bool CheckField(const CommandField& field, std::uint64_t value, std::string* error) {
  // The width test comes before the cast, which would cut 0x100000001 to 1 and accept it.
  if (value <= 0xFFFFFFFFu && field.Allows(static_cast<std::uint32_t>(value))) return true;
  *error = Number(value) + " is out of range for " + std::string(field.help) + ": " + RangeText(field);
  return false;
}

}  // namespace host
