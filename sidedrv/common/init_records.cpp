#include "mdacout_internal/init_records.h"

#include <cstring>

namespace sidedrv {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base used here, so any other character, NUL included, ends the digit loop.
  return 99;
}

}  // namespace

bool KeyEquals(const InitRecord& record, const char* key) {
  const std::size_t length = std::strlen(key);
  if (length > kInitKeySize) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (LowerAscii(record.key[i]) != LowerAscii(key[i])) return false;
  }
  // The key field ends here: with its NUL, or with the field itself.
  return length == kInitKeySize || record.key[length] == '\0';
}

std::int32_t ConvertInitInt(const char* text, std::size_t size) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) -> char { return k < size ? text[k] : '\0'; };
  while (IsBlank(at(i))) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  int base = 10;
  // The prefix counts only when a hexadecimal digit follows: "0xg" is read as octal, stops at the
  // x and gives 0.
  if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') && DigitValue(at(i + 2)) < 16) {
    base = 16;
    i += 2;
  } else if (at(i) == '0') {
    base = 8;
  }
  // Accumulate in 64 bits and stop growing once beyond the 32-bit range.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  for (int digit = DigitValue(at(i)); digit < base; digit = DigitValue(at(++i))) {
    // Further digits are still consumed but no longer added, so the magnitude stays below 2^36 and
    // cannot overflow.
    if (magnitude <= kLimit) magnitude = magnitude * base + digit;
  }
  if (negative) {
    return magnitude >= kLimit ? INT32_MIN : static_cast<std::int32_t>(-magnitude);
  }
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

void FindInitInt(const char* key, std::int32_t* result, const InitRecord* records, std::int32_t count) {
  *result = -1;
  if (records == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    if (KeyEquals(records[i], kGroupBeginKey)) {
      std::int32_t depth = 1;
      while (depth > 0) {
        ++i;
        if (i >= count) return;
        if (KeyEquals(records[i], kGroupBeginKey)) ++depth;
        if (KeyEquals(records[i], kGroupEndKey)) --depth;
      }
      continue;
    }
    if (KeyEquals(records[i], key)) {
      if (records[i].value[0] != '\0') *result = ConvertInitInt(records[i].value, kInitValueSize);
      return;
    }
  }
}

void FindDlgType(const char** result, const InitRecord* records, std::int32_t count) {
  if (records == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    if (KeyEquals(records[i], kDlgTypeKey)) {
      *result = records[i].value;
      return;
    }
  }
}

std::unique_ptr<SubModuleCfg> ReadSubModuleCfg(const InitRecord* records, std::int32_t count) {
  auto cfg = std::make_unique<SubModuleCfg>();
  FindInitInts(cfg.get(), kSubModuleSettings, records, count);
  return cfg;
}

}  // namespace sidedrv
