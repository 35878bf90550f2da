#include "tools/script.h"

#include "host/input_file.h"
#include "text/text_lines.h"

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

bool ParseScriptText(const std::string& text, const std::string& origin, std::vector<ScriptLine>* lines,
                     std::string* error) {
  std::vector<ScriptLine> parsed;
  for (const host::TextLine& textLine : host::SplitLines(text, host::Comments::HashOutsideQuotes)) {
    ScriptLine line;
    line.number = textLine.number;
    std::string problem;
    if (!SplitWords(textLine.text, &line.words, &problem)) {
      *error = host::At(origin, textLine.number, problem);
      return false;
    }
    if (line.words.empty()) continue;
    line.text = textLine.text;
    parsed.push_back(std::move(line));
  }
  *lines = std::move(parsed);
  return true;
}

bool ReadScript(const std::string& path, std::vector<ScriptLine>* lines, std::string* error) {
  std::string text;
  if (!host::ReadInputFile(path, host::InputKind::Script, &text, error)) return false;
  return ParseScriptText(text, path, lines, error);
}

}  // namespace dacout
