#include "host/init_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "mdacout_internal/dacout_settings.h"
#include "mdacout_internal/init_records.h"
#include "text/text_lines.h"

namespace host {
namespace {

// What the driver keeps of a dlgtype: its field less the closing NUL.
constexpr std::size_t kDlgTypeKept = sizeof(sidedrv::DacoutCfg::dlgtype) - 1;

// Converts A to Z only and ignores the locale. The names in kIntegerKeys must be lower case, as
// they are compared with the result.
std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The integer keys the driver reads outside groups, from the driver's own
// tables: those of the submodule (ReadSubModuleCfg) and of the DAC
// configuration (ReadDacoutCfg).
bool IsIntegerKey(const std::string& key) {
  const auto named = [&key](const auto& setting) { return key == setting.key; };
  return std::any_of(std::begin(sidedrv::kSubModuleSettings), std::end(sidedrv::kSubModuleSettings), named) ||
         std::any_of(std::begin(sidedrv::kDacoutSettings), std::end(sidedrv::kDacoutSettings), named);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base used here, so the one test `digit >= base` also rejects characters that
  // are no digits.
  return 99;
}

// Checks an integer value the way the driver reads it; answers "" or the
// error, and sets *octal for a value the driver reads in base 8.
std::string CheckInteger(const std::string& value, bool* octal, std::int64_t* result) {
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  int base = 10;
  if (value.size() > i + 1 && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (value.size() > i + 1 && value[i] == '0') {
    base = 8;
    *octal = true;
  }
  if (i >= value.size()) return "is not a number";
  std::int64_t magnitude = 0;
  for (; i < value.size(); ++i) {
    const int digit = DigitValue(value[i]);
    if (digit >= base)
      return base == 8 && digit < 10 ? "is not a number (a leading 0 makes it octal)" : "is not a number";
    magnitude = magnitude * base + digit;
    if (magnitude > INT32_MAX) return "is too large (at most 2147483647)";
  }
  if (negative && magnitude != 0) return "is negative (0 to 2147483647)";
  *result = magnitude;
  return "";
}

}  // namespace

std::vector<InitFinding> CheckInitRecords(const std::vector<InitRecord>& records,
                                          const std::vector<int>& lines) {
  std::vector<InitFinding> findings;
  auto lineOf = [&lines](std::size_t i) { return i < lines.size() ? lines[i] : 0; };
  std::vector<int> open;  // lines of the #begin records not yet closed
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string key(records[i].key, strnlen(records[i].key, sizeof records[i].key));
    const std::string value(records[i].value, strnlen(records[i].value, sizeof records[i].value));
    const std::string lower = Lower(key);
    const int line = lineOf(i);
    if (lower == sidedrv::kGroupBeginKey) {
      open.push_back(line);
      continue;
    }
    if (lower == sidedrv::kGroupEndKey) {
      if (open.empty()) {
        findings.push_back({true, line, "#end without a #begin"});
      } else {
        open.pop_back();
      }
      continue;
    }
    if (!open.empty()) continue;
    const bool integer = IsIntegerKey(lower);
    if (!integer && lower != sidedrv::kDlgTypeKey) {
      findings.push_back({false, line, "'" + Shown(key) + "' is not read by this driver"});
      continue;
    }
    if (const auto earlier = seen.find(lower); earlier != seen.end()) {
      findings.push_back({false, line,
                          "'" + Shown(key) + "' was given at line " + std::to_string(earlier->second) +
                              " already; the driver takes that one"});
      continue;
    }
    seen.emplace(lower, line);
    if (!integer) {
      if (value.size() > kDlgTypeKept) {
        findings.push_back(
            {false, line, "dlgtype is cut to its first " + std::to_string(kDlgTypeKept) + " characters"});
      }
      continue;
    }
    // The driver reads -1 and an empty value as "not given" and keeps what
    // the identification data say. -1 says so on purpose; an empty value
    // may be a value forgotten, so it is named.
    if (value == "-1") continue;
    if (value.empty()) {
      findings.push_back({false, line, "'" + key + "' has no value: read as not given"});
      continue;
    }
    bool octal = false;
    std::int64_t number = 0;
    const std::string problem = CheckInteger(value, &octal, &number);
    if (!problem.empty()) {
      findings.push_back({true, line, "'" + key + " = " + Shown(value) + "': the value " + problem});
    } else if (octal) {
      findings.push_back({false, line,
                          "'" + key + " = " + Shown(value) + "': a leading 0 makes it octal, read as " +
                              std::to_string(number)});
    }
  }
  for (int line : open) findings.push_back({true, line, "#begin without an #end"});
  std::stable_sort(findings.begin(), findings.end(),
                   [](const InitFinding& a, const InitFinding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace host
