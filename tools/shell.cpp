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

Interpreter::Interpreter(Session& session) : session_(session), trace_(session.Out().Tracing()) {}

std::string Interpreter::HelpText(const std::vector<std::string>& words) const {
  CLI::App* app = &ScriptCommands();
  if (words.size() > 1) {
    CLI::App* at = app;
    for (std::size_t i = 1; i < words.size(); ++i) {
      CLI::App* next = Subcommand(at, words[i]);
      if (next == nullptr) return "no command '" + Joined({words.begin() + 1, words.end()}) + "' (help lists them)\n";
      at = next;
    }
    return at->help();
  }
  std::string text = "Commands (help COMMAND shows the usage of one):\n";
  for (CLI::App* sub : Subcommands(app)) {
    std::string name = sub->get_name();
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
    if (before.empty()) candidates.push_back("--trace");
  } else if (words.front() == "trace") {
    candidates = {"on", "off"};
    at = nullptr;
  } else if (words.front() == "help") {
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
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  return matches;
}

Interpreter::Outcome Interpreter::RunLine(const std::string& line) {
  Outcome outcome;
  std::vector<ScriptLine> parsed;
  std::string error;
  if (!ParseScriptText(line, "shell", &parsed, &error)) {
    session_.Out().Error(error);
    outcome.exitCode = kExitUsage;
    return outcome;
  }
  if (parsed.empty()) return outcome;
  std::vector<std::string> words = parsed.front().words;
  const std::string& first = words.front();
  if (first == "exit" || first == "quit") {
    outcome.quit = true;
    return outcome;
  }
  if (first == "help") {
    const std::string text = HelpText(words);
    std::cout << text;
    std::cout.flush();
    if (text.rfind("no command", 0) == 0) outcome.exitCode = kExitUsage;
    return outcome;
  }
  if (first == "trace") {
    std::string state = words.size() == 2 ? words[1] : std::string();
    for (char& c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (words.size() != 2 || (state != "on" && state != "off")) {
      session_.Out().Error("trace: say trace on or trace off");
      outcome.exitCode = kExitUsage;
      return outcome;
    }
    trace_ = state == "on";
    session_.SetTracing(trace_);
    return outcome;
  }
  bool traceThis = trace_;
  if (first == "--trace") {
    traceThis = true;
    words.erase(words.begin());
    if (words.empty()) {
      session_.Out().Error("--trace: a command is needed after it");
      outcome.exitCode = kExitUsage;
      return outcome;
    }
  }
  if (standardInput_ && std::find(words.begin(), words.end(), "-") != words.end()) {
    session_.Out().Error(host::Shown(words.front()) + ": standard input holds the shell's commands; give a file instead of -");
    outcome.exitCode = kExitUsage;
    return outcome;
  }
  Expected<Command> built = ParseLine(words);
  if (!built) {
    session_.Out().Error(built.Error().message);
    outcome.exitCode = built.Error().exitCode;
    return outcome;
  }
  Command& command = *built;
  command.text = Joined(words);
  // What the board did before this command (another process on a shared
  // board) is not this command's trace.
  session_.TakeTrace();
  session_.SetTracing(traceThis || command.forceTrace);
  outcome.exitCode = Execute(session_, command);
  session_.SetTracing(trace_);
  return outcome;
}

int RunShell(Session& session) {
  CatchInterrupts();
  Interpreter interpreter(session);
  LineEditor editor("dacout> ", [&interpreter](const std::vector<std::string>& before, const std::string& prefix) {
    return interpreter.Complete(before, prefix);
  });
  interpreter.ReadsStandardInput(true);
  if (editor.Interactive()) {
    session.Out().Line("dacout shell on the " + session.BoardName() +
                       " board: one module for the whole session; help lists the commands, exit ends.");
  }
  int result = kExitOk;
  std::string line;
  while (!Interrupted() && editor.Read(&line)) {
    const Interpreter::Outcome outcome = interpreter.RunLine(line);
    if (outcome.exitCode != kExitOk) result = outcome.exitCode;
    if (outcome.quit) break;
  }
  if (Interrupted()) return InterruptExitCode();
  return result;
}

}  // namespace dacout
