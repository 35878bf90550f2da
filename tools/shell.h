// tools/shell.h - `dacout shell`: commands typed one by one on one module
// and one board, both kept for as long as the shell runs, so that what one
// command sets (lead bits, fields, chip registers) is there for the next.
//
// A line holds one command in the words of a script line ("lead 1",
// "chip read 0 5"), parsed by the same parser as `run` scripts. A line may
// start with --trace to trace that one command. Besides the commands the
// shell knows: help [COMMAND], trace on|off (for every following command),
// and exit / quit (or end of input).
//
// Interpreter is the part without a terminal: it runs lines on a Session
// and answers completions, for any front end that feeds it lines.
#ifndef TOOLS_SHELL_H
#define TOOLS_SHELL_H

#include <string>
#include <vector>

#include "tools/outcome.h"
#include "tools/session.h"

namespace dacout {

class Interpreter {
 public:
  explicit Interpreter(Session& session);

  // RunLine: runs one line and answers how its command ended (Ok for blank
  // lines and the shell's own words); its errors have gone to the session's
  // report. QuitAsked() then tells whether the line asked to end.
  Outcome RunLine(const std::string& line);
  bool QuitAsked() const { return quit_; }

  // The words that may complete `prefix` as the next word after `before`
  // (the line's complete words so far).
  std::vector<std::string> Complete(const std::vector<std::string>& before, const std::string& prefix) const;

  // ReadsStandardInput: the lines come from standard input, so no command
  // may read it ("play -" would eat the lines that follow).
  void ReadsStandardInput(bool reads) { standardInput_ = reads; }

  // HelpText: the list of commands, or one command's usage.
  std::string HelpText(const std::vector<std::string>& words) const;

 private:
  Session& session_;
  bool trace_;
  bool standardInput_ = false;
  bool quit_ = false;
};

// RunShell: the shell on `session`: with line editing, history and tab
// completion when standard input is a terminal, else reading commands from
// it line by line. Answers Ok when every command succeeded, else the exit
// code of the last command that did not (reported).
Outcome RunShell(Session& session);

}  // namespace dacout

#endif  // TOOLS_SHELL_H
