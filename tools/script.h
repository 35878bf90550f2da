// tools/script.h - script files for `dacout run`: one command per line, in
// the words of the command line ("lead 3", "chip write 0 0x05 0x81");
// '#' starts a comment, blank lines are ignored, and "double quotes" keep
// blanks inside one word.
#ifndef TOOLS_SCRIPT_H
#define TOOLS_SCRIPT_H

#include <string>
#include <vector>

#include "tools/outcome.h"

namespace dacout {

struct ScriptLine {
  int number = 0;                  // 1-based line number in the file
  std::string text;                // the line without its comment
  std::vector<std::string> words;  // never empty
};

// SplitWords: the words of one line, or (Input) why not: an unterminated
// quote.
Expected<std::vector<std::string>> SplitWords(const std::string& line);

// The command lines of `text`; `origin` names it in errors: "origin:line:
// what" (Input).
Expected<std::vector<ScriptLine>> ParseScriptText(const std::string& text, const std::string& origin);
// The command lines of the file at `path` (read through host::ReadInputFile),
// or (Input) "path:line: what", or "path: reason" when it cannot be read.
Expected<std::vector<ScriptLine>> ReadScript(const std::string& path);

}  // namespace dacout

#endif  // TOOLS_SCRIPT_H
