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

#include "tools/session.h"

namespace dacout {

class Interpreter {
 public:
  explicit Interpreter(Session& session);

  // Outcome of one line: the exit code of its command (kExitOk for blank
  // lines and the shell's own words), and whether the line asked to end.
  struct Outcome {
    int exitCode = 0;
    bool quit = false;
  };
  // Runs one line. Errors go to the session's report.
  Outcome RunLine(const std::string& line);

  // The words that may complete `prefix` as the next word after `before`
  // (the line's complete words so far).
  std::vector<std::string> Complete(const std::vector<std::string>& before, const std::string& prefix) const;

  // HelpText: the list of commands, or one command's usage.
  std::string HelpText(const std::vector<std::string>& words) const;

 private:
  Session& session_;
  bool trace_;
};

// RunShell: the shell on `session`: with line editing, history and tab
// completion when standard input is a terminal, else reading commands from
// it line by line. Answers kExitOk when every command succeeded, else the
// exit code of the last command that did not.
int RunShell(Session& session);

}  // namespace dacout

#endif  // TOOLS_SHELL_H
