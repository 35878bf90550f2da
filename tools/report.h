// tools/report.h - what dacout prints: readable lines by default, one JSON
// document with --json (written as the run goes, each command when it
// ends); the board's trace with --trace; errors on standard error in one
// line each ("dacout: start: ERR_READ_ONLY_ACCESS (0xC000010A)"), after the
// output of the command they belong to.
#ifndef TOOLS_REPORT_H
#define TOOLS_REPORT_H

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emu/board.h"
#include "tools/outcome.h"

namespace dacout {

using Json = nlohmann::ordered_json;

// StatusText: "ERR_READ_ONLY_ACCESS (0xC000010A)", or "status 0x..." for a
// value without a name.
std::string StatusText(std::int32_t status);
// ExitForStatus: kExitOk for success, kExitWarning for a warning,
// kExitFailure for a failure (by the status's severity field).
int ExitForStatus(std::int32_t status);
// Hex: "0x1A2B".
std::string Hex(std::uint32_t value);
// TraceJson: one trace entry as JSON.
Json TraceJson(const emu::TraceEntry& entry);

// Entry: what one command did and answered; how it ended (a failure that
// is not a driver status) is the Outcome its action answers.
struct Entry {
  std::string command;                 // as typed, e.g. "lead 3"
  std::string origin;                  // "script.txt:4" for a line of a script
  std::uint32_t code = 0;              // the service command sent, 0 if none
  std::optional<std::int32_t> status;  // what the driver answered, if it was asked
  Json result = Json::object();        // the values the command answered
  std::vector<std::string> lines;      // the same for a person to read
  std::vector<emu::TraceEntry> trace;
};

// EntryJson: an entry as --json shows it: command, code and name of the
// command sent, status (value, name, hexadecimal), result, and the message
// of `ran` (the action's outcome) as the error; the trace is the caller's
// to add.
Json EntryJson(const Entry& entry, const Outcome& ran);

class Report {
 public:
  Report(bool json, bool trace, std::ostream& out, std::ostream& err);

  bool Json() const { return json_; }
  bool Tracing() const { return trace_; }
  // SetTracing: turns the trace on or off from the next command on (the
  // shell's --trace for one command).
  void SetTracing(bool trace) { trace_ = trace; }
  // Verbosity: Quiet prints the results only (no notes), Verbose also the
  // steps of the module's setup.
  enum class Verbosity { Quiet, Normal, Verbose };
  void SetVerbosity(Verbosity verbosity) { verbosity_ = verbosity; }
  Verbosity Level() const { return verbosity_; }

  // Setup: the module's creation, attach, naming and availability, with
  // the trace they left.
  void Setup(const dacout::Json& setup, const std::vector<emu::TraceEntry>& trace);
  // Emit: one command's entry and the outcome of its action; failures and
  // warnings also go to the error stream.
  void Emit(const Entry& entry, const Outcome& ran);
  // Error / Note: a one-line message on the error stream ("dacout: ...");
  // Error also ends up in the JSON document.
  void Error(const std::string& message);
  void Note(const std::string& message);
  // Line: a line of plain output (text mode only).
  void Line(const std::string& text);
  // Flush: the output so far, for a reader waiting on it.
  void Flush();
  // Finish: writes the JSON document (JSON mode); call once at the end.
  void Finish(int exitCode);

 private:
  void PrintTrace(const std::vector<emu::TraceEntry>& trace);
  dacout::Json TraceList(const std::vector<emu::TraceEntry>& trace) const;
  void OpenDocument();

  bool json_;
  bool trace_;
  std::ostream& out_;
  std::ostream& err_;
  // The JSON document is written as the run goes: the setup, then each
  // command as it ends, then the outcome.
  bool opened_ = false;
  bool commandsOpen_ = false;
  std::size_t commandCount_ = 0;
  dacout::Json setup_;  // a setup that came after the first command
  Verbosity verbosity_ = Verbosity::Normal;
  std::string error_;
};

}  // namespace dacout

#endif  // TOOLS_REPORT_H
