#include "host/init_file.h"

#include "host/driver_library.h"
#include "host/input_file.h"
#include "text/text_lines.h"

namespace host {
namespace {

// One byte of each field is kept for the terminating zero. The error messages below spell the
// limits out as 31 and 259.
constexpr std::size_t kKeyMax = sizeof(InitRecord::key) - 1;
constexpr std::size_t kValueMax = sizeof(InitRecord::value) - 1;

// The word must be followed by the end of the line or a blank, so "#begin x" matches and "#beginx"
// does not.
bool IsGroupLine(const std::string& line, const std::string& word) {
  if (line.compare(0, word.size(), word) != 0) return false;
  return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

bool HasControl(const std::string& text) {
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and look like control characters;
    // the cast lets UTF-8 text pass.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && ch != '\t') return true;
  }
  return false;
}

}  // namespace

bool ParseInitText(const std::string& text, const std::string& origin, std::vector<InitRecord>* records,
                   std::string* error, std::vector<int>* lineNumbers) {
  std::vector<InitRecord> parsed;
  std::vector<int> numbers;
  for (const TextLine& line : SplitLines(text, Comments::IniStyle)) {
    auto fail = [&](const std::string& what) {
      *error = At(origin, line.number, what);
      return false;
    };
    if (IsGroupLine(line.text, "#begin") || IsGroupLine(line.text, "#end")) {
      const bool begin = IsGroupLine(line.text, "#begin");
      const std::string key = begin ? "#begin" : "#end";
      const std::string label = Trim(std::string_view(line.text).substr(key.size()));
      if (label.size() > kValueMax) return fail("group label longer than 259 characters");
      parsed.push_back(MakeRecord(key, label));
      numbers.push_back(line.number);
      continue;
    }
    if (HasControl(line.text)) return fail("control character in line '" + Shown(line.text) + "'");
    const auto equals = line.text.find('=');
    if (equals == std::string::npos) return fail("expected 'key = value', found '" + Shown(line.text) + "'");
    const std::string key = Trim(std::string_view(line.text).substr(0, equals));
    const std::string value = Trim(std::string_view(line.text).substr(equals + 1));
    if (key.empty()) return fail("missing key before '='");
    if (key.find_first_of(" \t") != std::string::npos) return fail("blank inside key '" + Shown(key) + "'");
    if (key.size() > kKeyMax) return fail("key '" + Shown(key) + "' is longer than 31 characters");
    if (value.size() > kValueMax) return fail("value of '" + Shown(key) + "' is longer than 259 characters");
    parsed.push_back(MakeRecord(key, value));
    numbers.push_back(line.number);
  }
  *records = std::move(parsed);
  if (lineNumbers != nullptr) *lineNumbers = std::move(numbers);
  return true;
}

bool LoadInitFile(const std::string& path, std::vector<InitRecord>* records, std::string* error,
                  std::vector<int>* lineNumbers) {
  std::string text;
  if (!ReadInputFile(path, InputKind::InitFile, &text, error)) return false;
  return ParseInitText(text, path, records, error, lineNumbers);
}

}  // namespace host
