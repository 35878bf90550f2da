/*
 * Turns a script into command lines of words. ReadScript loads the file, ParseScriptText goes
 * through its lines and SplitWords cuts each one at blanks outside quotes. The first bad line ends
 * the parse with an error that names it, so a caller gets either the whole script or none of it.
 */
#include "tools/script.h"

#include "host/input_file.h"
#include "text/text_lines.h"

namespace dacout {

Expected<std::vector<std::string>> SplitWords(const std::string& line) {
  std::vector<std::string> words;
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
      // An opening quote starts a word even if nothing follows in it, so "" gives an empty word,
      // and a"b c"d gives the one word ab cd.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return Outcome::Input("unterminated quote");
  if (inWord) words.push_back(word);
  return words;
}

Expected<std::vector<ScriptLine>> ParseScriptText(const std::string& text, const std::string& origin) {
  std::vector<ScriptLine> parsed;
  for (const host::TextLine& textLine : host::SplitLines(text, host::Comments::HashOutsideQuotes)) {
    ScriptLine line;
    line.number = textLine.number;
    Expected<std::vector<std::string>> words = SplitWords(textLine.text);
    if (!words) return Outcome::Input(host::At(origin, textLine.number, words.Error().message));
    if (words->empty()) continue;
    line.words = std::move(*words);
    line.text = textLine.text;
    parsed.push_back(std::move(line));
  }
  return parsed;
}

Expected<std::vector<ScriptLine>> ReadScript(const std::string& path) {
  std::string text;
  if (std::string why; !host::ReadInputFile(path, host::InputKind::Script, &text, &why))
    return Outcome::Input(why);
  return ParseScriptText(text, path);
}

}  // namespace dacout
