/*
 * Reads command lines in a loop and runs them one after another on a single session. RunShell
 * takes each line from the LineEditor and hands it to Interpreter::RunLine, which deals with the
 * shell's own words itself and sends the rest through ParseLine to Execute. The editor calls back
 * into Complete for completions, which walks the same command tree that HelpText prints. The
 * interpreter keeps the standing trace setting between lines, and a single command may override it
 * only for its own run.
 */
#include "tools/shell.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include <CLI/CLI.hpp>

#include "text/text_lines.h"
#include "tools/commands.h"
#include "tools/interrupt.h"
#include "tools/line_editor.h"
#include "tools/options.h"
#include "tools/script.h"

namespace dacout {
namespace {

const std::vector<std::string>& ShellWords() {
  static const std::vector<std::string> words = {"help", "trace", "exit", "quit"};
  return words;
}

}  // namespace

// The standing trace setting starts as the report has it, so a trace already on stays on until a
// trace line changes it.
Interpreter::Interpreter(Session& session) : session_(session), trace_(session.Out().Tracing()) {}

// `words` still starts with "help" itself, so the walk begins at index 1: "help chip read" goes
// from the root to chip, then to read. RunLine recognises a failed lookup by the leading "no
// command", so that wording must change in both places or in neither.
std::string Interpreter::HelpText(const std::vector<std::string>& words) const {
  CLI::App* app = &ScriptCommands();
  if (words.size() > 1) {
    CLI::App* at = app;
    for (std::size_t i = 1; i < words.size(); ++i) {
      CLI::App* next = Subcommand(at, words[i]);
      if (next == nullptr)
        return "no command '" + Joined({words.begin() + 1, words.end()}) + "' (help lists them)\n";
      at = next;
    }
    return at->help();
  }
  std::string text = "Commands (help COMMAND shows the usage of one):\n";
  for (CLI::App* sub : Subcommands(app)) {
    std::string name = sub->get_name();
    // Pads to 12 columns without cutting longer names: "lead" gets 8 spaces, while a name of 15
    // letters keeps its size.
    name.resize(std::max<std::size_t>(name.size(), 12), ' ');
    text += "  " + name + " " + sub->get_description() + "\n";
  }
  text +=
      "Shell words:\n"
      "  help [CMD]   this list, or the usage of one command\n"
      "  trace on|off the register trace for every following command\n"
      "  --trace CMD  the trace for this one command\n"
      "  exit, quit   end the shell (so does the end of input)\n";
  return text;
}

std::vector<std::string> Interpreter::Complete(const std::vector<std::string>& before,
                                               const std::string& prefix) const {
  std::vector<std::string> candidates;
  std::vector<std::string> words = before;
  if (!words.empty() && words.front() == "--trace") words.erase(words.begin());
  CLI::App* at = &ScriptCommands();
  if (words.empty()) {
    candidates = ShellWords();
    // Offered only as the very first word; once "--trace" is in `before`, `words` is empty again
    // but this test fails.
    if (before.empty()) candidates.push_back("--trace");
  } else if (words.front() == "trace") {
    candidates = {"on", "off"};
    at = nullptr;
  } else if (words.front() == "help") {
    // With "help" dropped, the walk below completes command names as if they had been typed alone.
    words.erase(words.begin());
  }
  // Walk down the subcommands the line names; offer the next level's
  // names and the options of the deepest one.
  if (at != nullptr) {
    // A word that names no subcommand is an argument or an option's value:
    // after it only options of the command can follow.
    bool named = true;
    bool argument = false;
    for (const std::string& word : words) {
      if (word.empty() || word[0] == '-') continue;
      CLI::App* next = Subcommand(at, word);
      if (next == nullptr) {
        // At the root an unknown word is no command, so nothing is offered. Below it, the word
        // counts as an argument: after "lead 1" the walk stops at lead and only the options of
        // lead follow.
        named = at != &ScriptCommands();
        argument = true;
        break;
      }
      at = next;
    }
    if (named) {
      if (!argument) {
        for (CLI::App* sub : Subcommands(at)) candidates.push_back(sub->get_name());
      }
      if (at != &ScriptCommands()) {
        for (const CLI::Option* option : at->get_options()) {
          for (const std::string& name : option->get_lnames()) candidates.push_back("--" + name);
        }
      }
    }
  }
  std::vector<std::string> matches;
  for (const std::string& candidate : candidates) {
    if (candidate.compare(0, prefix.size(), prefix) == 0) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  // unique drops only neighbouring duplicates, so it relies on the sort above.
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  return matches;
}

Outcome Interpreter::RunLine(const std::string& line) {
  // Every failure below is written here, or by Execute.
  auto refuse = [this](const std::string& message, int exitCode) {
    session_.Out().Error(message);
    return Outcome::Reported(exitCode);
  };
  const Expected<std::vector<ScriptLine>> parsed = ParseScriptText(line, "shell");
  if (!parsed) return refuse(parsed.Error().message, parsed.Error().exitCode);
  // A blank line parses to no script line; without this return, front() below would be undefined.
  if (parsed->empty()) return Outcome::Ok();
  std::vector<std::string> words = parsed->front().words;
  // Refers into `words`, so it must not be used once the erase for --trace has run.
  const std::string& first = words.front();
  if (first == "exit" || first == "quit") {
    quit_ = true;
    return Outcome::Ok();
  }
  if (first == "help") {
    const std::string text = HelpText(words);
    std::cout << text;
    std::cout.flush();
    return text.rfind("no command", 0) == 0 ? Outcome::Reported(kExitUsage) : Outcome::Ok();
  }
  if (first == "trace") {
    std::string state = words.size() == 2 ? words[1] : std::string();
    // The cast to unsigned char is needed because tolower is undefined for negative values. "trace
    // ON" is accepted as "on".
    for (char& c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (words.size() != 2 || (state != "on" && state != "off"))
      return refuse("trace: say trace on or trace off", kExitUsage);
    trace_ = state == "on";
    session_.SetTracing(trace_);
    return Outcome::Ok();
  }
  bool traceThis = trace_;
  if (first == "--trace") {
    traceThis = true;
    words.erase(words.begin());
    if (words.empty()) return refuse("--trace: a command is needed after it", kExitUsage);
  }
  // Looks for "-" as a whole word anywhere in the line, before the command is parsed, so the
  // session is left untouched.
  if (standardInput_ && std::find(words.begin(), words.end(), "-") != words.end()) {
    return refuse(
        host::Shown(words.front()) + ": standard input holds the shell's commands; give a file instead of -",
        kExitUsage);
  }
  Expected<Command> built = ParseLine(words);
  if (!built) return refuse(built.Error().message, built.Error().exitCode);
  Command& command = *built;
  command.text = Joined(words);
  // What the board did before this command (another process on a shared
  // board) is not this command's trace.
  session_.TakeTrace();
  // Set for this command alone. With the standing setting off, "--trace lead 1" runs traced, and
  // the call after Execute turns the trace off again, whether or not the command succeeded.
  session_.SetTracing(traceThis || command.forceTrace);
  Outcome ran = Execute(session_, command);
  session_.SetTracing(trace_);
  return ran;
}

Outcome RunShell(Session& session) {
  CatchInterrupts();
  Interpreter interpreter(session);
  LineEditor editor("dacout> ",
                    [&interpreter](const std::vector<std::string>& before, const std::string& prefix) {
                      return interpreter.Complete(before, prefix);
                    });
  interpreter.ReadsStandardInput(true);
  if (editor.Interactive()) {
    session.Out().Line("dacout shell on the " + session.BoardName() +
                       " board: one module for the whole session; help lists the commands, exit ends.");
  }
  Outcome result = Outcome::Ok();
  std::string line;
  while (!Interrupted() && editor.Read(&line)) {
    Outcome ran = interpreter.RunLine(line);
    // Keeps the last failure: a later success does not clear it, so a failing line followed by a
    // good one still ends the shell with the failure.
    if (!ran) result = ran;
    if (interpreter.QuitAsked()) break;
  }
  // An interrupt takes precedence over any failure kept from earlier lines.
  if (Interrupted()) return Outcome::Reported(InterruptExitCode());
  return result;
}

}  // namespace dacout
