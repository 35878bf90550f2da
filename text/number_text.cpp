/*
 * Turns text into integers digit by digit. ParseUnsigned strips a "0x" prefix and feeds each
 * character to DigitValue, where -1 ends the parse; ParseU32 narrows its result, and ParseSigned
 * strips the sign, parses the magnitude and then applies its own range. The output is written only
 * on success.
 */
#include "text/number_text.h"

namespace emu {
namespace {

int DigitValue(char c, unsigned base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

}  // namespace

bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t* value) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Runs after the prefix is gone, so "0x_1" is refused as "_1". It also means that a '_' met in
  // the loop has a character before it.
  if (text.empty() || text.front() == '_' || text.back() == '_') return false;
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      if (text[i - 1] == '_') return false;
      continue;
    }
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return false;
    const auto d = static_cast<std::uint64_t>(digit);
    if (result > (max - d) / base) return false;
    result = result * base + d;
  }
  *value = result;
  return true;
}

bool ParseU32(std::string_view text, std::uint32_t* value) {
  std::uint64_t wide = 0;
  if (!ParseUnsigned(text, 0xFFFFFFFFu, &wide)) return false;
  *value = static_cast<std::uint32_t>(wide);
  return true;
}

bool ParseSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t* value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The magnitude may reach 2^63 only for the most negative value.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1u : static_cast<std::uint64_t>(max < 0 ? 0 : max);
  if (negative && min >= 0) return false;
  std::uint64_t magnitude = 0;
  if (!ParseUnsigned(text, limit, &magnitude)) return false;
  std::int64_t result = 0;
  if (negative) {
    // 2^63 does not fit in int64_t, so the magnitude is lowered by 1 before negating: 2^63 becomes
    // -(2^63 - 1) - 1.
    result = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1u) - 1;
  } else {
    result = static_cast<std::int64_t>(magnitude);
  }
  // The limit bounds the magnitude only: with min 5 and max 9, "3" parses and is refused here.
  if (result < min || result > max) return false;
  *value = result;
  return true;
}

}  // namespace emu
