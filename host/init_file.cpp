#include "init_file.h"

#include <fstream>
#include <sstream>

#include "host/driver_library.h"

namespace host {
namespace {

constexpr std::size_t kKeyMax = sizeof(InitRecord::key) - 1;
constexpr std::size_t kValueMax = sizeof(InitRecord::value) - 1;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// StripComment: cuts a ';' or '#' comment that follows a blank.
std::string StripComment(const std::string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == ';' || text[i] == '#') && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
      return text.substr(0, i);
    }
  }
  return text;
}

bool IsGroupLine(const std::string& line, const std::string& word) {
  if (line.compare(0, word.size(), word) != 0) return false;
  return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

bool HasControl(const std::string& text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && ch != '\t') return true;
  }
  return false;
}

}  // namespace

bool ParseInitText(const std::string& text, const std::string& origin,
                   std::vector<InitRecord>* records, std::string* error) {
  std::vector<InitRecord> parsed;
  std::istringstream stream(text);
  std::string raw;
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = origin + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(stream, raw)) {
    ++number;
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (IsGroupLine(line, "#begin") || IsGroupLine(line, "#end")) {
      const bool begin = IsGroupLine(line, "#begin");
      const std::string key = begin ? "#begin" : "#end";
      const std::string label = Trim(StripComment(line.substr(key.size())));
      if (label.size() > kValueMax) return fail("group label longer than 259 characters");
      parsed.push_back(MakeRecord(key, label));
      continue;
    }
    if (line[0] == ';' || line[0] == '#') continue;
    if (HasControl(line)) return fail("control character in line");
    const auto equals = line.find('=');
    if (equals == std::string::npos) return fail("expected 'key = value', found '" + line + "'");
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(StripComment(line.substr(equals + 1)));
    if (key.empty()) return fail("missing key before '='");
    if (key.find_first_of(" \t") != std::string::npos) return fail("blank inside key '" + key + "'");
    if (key.size() > kKeyMax) return fail("key '" + key + "' is longer than 31 characters");
    if (value.size() > kValueMax) return fail("value of '" + key + "' is longer than 259 characters");
    parsed.push_back(MakeRecord(key, value));
  }
  *records = std::move(parsed);
  return true;
}

bool LoadInitFile(const std::string& path, std::vector<InitRecord>* records, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = path + ": cannot open the initialisation file";
    return false;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  return ParseInitText(contents.str(), path, records, error);
}

}  // namespace host
