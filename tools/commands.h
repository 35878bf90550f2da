// tools/commands.h - the commands of dacout, the same on the command line
// and in a script of `dacout run`.
//
// A CommandSet adds the subcommands to a CLI11 application; after the
// application has parsed a command line, Build() turns the chosen
// subcommand and its values into a Command: an action that runs later on
// a Session. Building reads whatever files the command names, so that a
// script is checked whole (every line parsed, every file read) before its
// first command runs.
#ifndef TOOLS_COMMANDS_H
#define TOOLS_COMMANDS_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/command_catalogue.h"
#include "host/dac_module.h"
#include "tools/outcome.h"
#include "tools/report.h"
#include "tools/session.h"

namespace dacout {

// DacRequest: a command of the catalogue with the argument block it sends.
// Every front end that builds one from its own input (a command line, a
// script line, a form of the panel) must come to the same request.
struct DacRequest {
  const host::CommandRow* row = nullptr;
  std::array<std::uint32_t, host::kMaxBlockWords> words{};  // Shape::Words
  std::vector<std::uint8_t> bytes;                          // Shape::Data

  friend bool operator==(const DacRequest&, const DacRequest&) = default;
};

struct Command {
  std::string text;    // the command as typed, for messages and the report
  std::string origin;  // "script.txt:4" for a line of a script, else empty
  // action: runs the command, filling the entry; answers Ok, a failure
  // with the message to show with the command, or a failure the session
  // has reported (no message).
  std::function<Outcome(Session&, Entry&)> action;
  bool emits = true;             // false: the action reports for itself (run, demo)
  bool forceTrace = false;       // the demo always shows the trace
  bool endsByInterrupt = false;  // an interrupt is its normal end (hold)
  DacRequest request;            // a command of the catalogue: what it sends
};

enum class Where { CommandLine, Script };

class CommandSet {
 public:
  using Builder = std::function<Outcome(Command*)>;

  CommandSet(CLI::App& app, Where where);
  CommandSet(const CommandSet&) = delete;
  CommandSet& operator=(const CommandSet&) = delete;

  // Build: the Command for the subcommand that the parse chose, or why it
  // cannot be built (a wrong call, or a file that cannot be read).
  Outcome Build(Command* command) const;
  // Knows: whether `name` is a command here.
  bool Knows(const std::string& name) const;

  // Add: registers the builder of a (sub)command. A parse that reaches the
  // subcommand chooses it (its pre-parse callback), so the deepest one the
  // line names builds.
  void Add(CLI::App* sub, Builder build);
  Where Location() const { return where_; }

  // Fresh: the state a command's options are bound to, set back to
  // `initial` before every parse: one tree parses line after line, and a
  // value one line gave must not be found by the next.
  template <typename T>
  std::shared_ptr<T> Fresh(T initial = T{}) {
    auto value = std::make_shared<T>(initial);
    resets_.emplace_back([value, initial] { *value = initial; });
    return value;
  }
  // Reset: every Fresh state back to its initial value.
  void Reset() const;

 private:
  CLI::App& app_;
  Where where_;
  std::vector<std::pair<CLI::App*, Builder>> builders_;
  std::vector<std::function<void()>> resets_;
  mutable std::size_t chosen_ = kNone;  // the builder the last parse reached
  static constexpr std::size_t kNone = ~std::size_t{0};
};

// ScriptCommands: the command tree of script and shell lines, built once
// and reused by every line of `run`, the shell and the panel.
CLI::App& ScriptCommands();

// Registration of the command groups (each in its own file).
// AddCatalogueCommands: the subcommands of the catalogue's rows, the DAC
// commands (`dac`) or the base commands.
void AddCatalogueCommands(CommandSet& set, CLI::App& app, bool dac);
void AddModuleCommands(CommandSet& set, CLI::App& app);
void AddBoardCommands(CommandSet& set, CLI::App& app);
void AddSessionCommands(CommandSet& set, CLI::App& app);
void AddConfigCommand(CommandSet& set, CLI::App& app);
void AddObjectsCommand(CommandSet& set, CLI::App& app);
void AddPanelCommand(CommandSet& set, CLI::App& app);  // tools/panel/

// Execute: runs a command and reports its outcome; answers its exit code
// (a failure it answers has been reported).
Outcome Execute(Session& session, const Command& command);

// ParseLine: one script line (its words) into a Command, through
// ScriptCommands() (one line at a time: callers on several threads take
// turns), or a one-line reason.
Expected<Command> ParseLine(const std::vector<std::string>& words);

// UnknownWord: for a command line that did not parse, "unknown option
// '--x'" or "unknown command 'x'" (prefixed with the command it was given
// to, and followed by the closest known name when one is near enough to be
// a typo) when `args` hold one, else "". Words are shown cut and escaped.
// *command (if given) is set to the words of the command the unknown word
// was given to ("chip"; "" for the tool itself), whose help to point at.
std::string UnknownWord(CLI::App& app, const std::vector<std::string>& args, std::string* command = nullptr);
// ShownMessage: a parser's message, with control bytes escaped and cut at a
// few hundred characters, since it may quote the input.
std::string ShownMessage(const std::string& message);

// The walks of the command tree.
// Subcommand: the subcommand of `at` that `word` names, or null.
CLI::App* Subcommand(CLI::App* at, const std::string& word);
// Subcommands: every subcommand of `at`, in the order they were added.
std::vector<CLI::App*> Subcommands(CLI::App* at);
// SelectedChain: the subcommands a parse selected, outermost first.
std::vector<CLI::App*> SelectedChain(CLI::App* app);
// DeepestSelected: the innermost subcommand that a parse selected, or `app`.
CLI::App* DeepestSelected(CLI::App* app);

// Helpers for the command groups.
// CheckedNumber: the value of `text` when it is a number that reaches
// `field` unchanged (any 32-bit number when `field` is null); else (Usage)
// what is wrong, naming the range: an empty value, a negative one, one too
// large, one out of the field's range, or a malformed one.
Expected<std::uint32_t> CheckedNumber(const std::string& text, const host::CommandField* field);
// NumberCheck: accepts numbers as emu::ParseU32 reads them.
const CLI::Validator& NumberCheck();
// NumberText: a transform that accepts numbers as emu::ParseU32 reads them
// and writes them in decimal, so that an option bound to an integer takes
// "0x10" as 16 and "010" as ten.
const CLI::Validator& NumberText();
// FieldCheck: accepts numbers that reach `field` unchanged; the message of
// any other names the value, the range and the field.
CLI::Validator FieldCheck(const host::CommandField& field);
// HexBytes: the bytes of hexadecimal digit pairs (after an optional 0x), or
// (Usage) a reason naming the text.
Expected<std::vector<std::uint8_t>> HexBytes(const std::string& text);
// Number: a checked number text as its value.
std::uint32_t Number(const std::string& text);
// Example: the help footer with example lines.
std::string Example(const std::vector<std::string>& lines);
// Joined: words joined by blanks.
std::string Joined(const std::vector<std::string>& words);
// RunDac: sets the module up, marks the trace and sends one DAC command
// through `call`; the entry then holds code and status. Answers a failed
// setup (or a service that is not available), the driver's report of a
// failed request (DriverReport), else Ok.
Outcome RunDac(Session& session, Entry& entry, std::uint32_t code,
               const std::function<std::int32_t(const host::DacModule&)>& call);
// DriverReport: for a command the board failed a request of
// (ERR_BASE_REQUEST_FAILED), a Failure with the driver's message naming the
// request, shown after the status; else Ok (the status, if any, speaks for
// itself). The driver's messages are taken either way.
Outcome DriverReport(Session& session, const Entry& entry);
// WriteChunk: one DACCMD_WRITE_DATA of a stream, marked in the trace with
// the bytes it carries from `offset`; answers the driver's status, and in
// *accepted what the board's sample sink took of it (a block write the
// board refuses is the driver's failure; one it takes may arrive short).
std::int32_t WriteChunk(Session& session, const std::uint8_t* data, std::uint32_t size, std::uint64_t offset,
                        std::uint64_t* accepted);
// CommandEnd: how a command ended: `ran` (its action's outcome) when that
// failed, else as the driver's status says (kExitWarning or kExitFailure,
// without a message: the report shows the status), else Ok.
Outcome CommandEnd(const Outcome& ran, const Entry& entry);
// DriverSaidOk: whether the command ran (`ran`, e.g. from RunDac) and the
// driver answered a success: CommandEnd(ran, entry) is Ok.
bool DriverSaidOk(const Outcome& ran, const Entry& entry);

}  // namespace dacout

#endif  // TOOLS_COMMANDS_H
