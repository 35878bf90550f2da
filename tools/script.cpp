#include "script.h"

#include <fstream>

namespace dacout {

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    *error = "unterminated quote";
    return false;
  }
  if (inWord) words->push_back(word);
  return true;
}

bool ReadScript(const std::string& path, std::vector<ScriptLine>* lines, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot open the script";
    return false;
  }
  std::vector<ScriptLine> parsed;
  std::string raw;
  int number = 0;
  while (std::getline(file, raw)) {
    ++number;
    // A '#' outside quotes starts a comment.
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '"') quoted = !quoted;
      if (raw[i] == '#' && !quoted) {
        raw.erase(i);
        break;
      }
    }
    ScriptLine line;
    line.number = number;
    std::string problem;
    if (!SplitWords(raw, &line.words, &problem)) {
      *error = path + ":" + std::to_string(number) + ": " + problem;
      return false;
    }
    if (line.words.empty()) continue;
    const auto first = raw.find_first_not_of(" \t");
    const auto last = raw.find_last_not_of(" \t\r");
    line.text = raw.substr(first, last - first + 1);
    parsed.push_back(std::move(line));
  }
  *lines = std::move(parsed);
  return true;
}

}  // namespace dacout
