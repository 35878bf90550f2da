// tools/script.h - script files for `dacout run`: one command per line, in
// the words of the command line ("lead 3", "chip write 0 0x05 0x81");
// '#' starts a comment, blank lines are ignored, and "double quotes" keep
// blanks inside one word.
#ifndef TOOLS_SCRIPT_H
#define TOOLS_SCRIPT_H

#include <string>
#include <vector>

namespace dacout {

struct ScriptLine {
  int number = 0;                  // 1-based line number in the file
  std::string text;                // the line without its comment
  std::vector<std::string> words;  // never empty
};

// SplitWords: the words of one line; false with a reason for an
// unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// The command lines of `text`; `origin` names it in errors. False with
// "origin:line: what" in *error.
bool ParseScriptText(const std::string& text, const std::string& origin, std::vector<ScriptLine>* lines,
                     std::string* error);
// The command lines of the file at `path` (read through host::ReadInputFile).
// False with "path:line: what", or "path: reason" when it cannot be read.
bool ReadScript(const std::string& path, std::vector<ScriptLine>* lines, std::string* error);

}  // namespace dacout

#endif  // TOOLS_SCRIPT_H
