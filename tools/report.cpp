/*
 * Turns command results, traces and messages into either plain text or a single JSON document
 * written piece by piece. In JSON mode whichever of Setup, Emit or Finish comes first opens the
 * document, Emit appends to the commands array, and Finish closes it, so Finish must come last for
 * the output to parse. Errors and warnings also go to the error stream, after the output stream
 * has been flushed. The free functions above the class convert statuses, trace entries and command
 * entries for it.
 */
#include "tools/report.h"

#include <algorithm>

#include <cstdio>
#include <ostream>

#include "host/dac_module.h"
#include "host/driver_library.h"
#include "tools/options.h"

namespace dacout {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The cast prints a negative status as its 32-bit pattern: -1 becomes 0xFFFFFFFF. A status without
// a known name still shows its number.
std::string StatusText(std::int32_t status) {
  char value[16];
  std::snprintf(value, sizeof value, "0x%08X", static_cast<std::uint32_t>(status));
  const std::string name = host::StatusName(status);
  if (name.empty()) return std::string("status ") + value;
  return name + " (" + value + ")";
}

// Only the severity decides, so a nonzero status of severity 0 still exits as success.
int ExitForStatus(std::int32_t status) {
  switch (SIDE_SEVERITY(status)) {
    case 0: return kExitOk;
    case 1: return kExitWarning;
    default: return kExitFailure;
  }
}

Json TraceJson(const emu::TraceEntry& entry) {
  Json json = Json::object();
  switch (entry.kind) {
    case emu::TraceEntry::Kind::Pause:
      json["kind"] = "pause";
      json["ms"] = entry.milliseconds;
      return json;
    case emu::TraceEntry::Kind::Marker:
      json["kind"] = "marker";
      json["text"] = entry.text;
      return json;
    case emu::TraceEntry::Kind::Request: break;
  }
  json["kind"] = "request";
  json["op"] = emu::OperationName(entry.op);
  json["block"] = entry.block;
  json["reg"] = entry.reg;
  // A block write records its size, other requests their value. Readers of the JSON must expect
  // one key or the other, and take a missing `repeat` as 1.
  if (entry.op == REG_WRITE_BLOCK) {
    json["size"] = entry.size;
  } else {
    json["value"] = entry.value;
  }
  json["result"] = entry.result;
  if (entry.repeat > 1) json["repeat"] = entry.repeat;
  if (!entry.note.empty()) json["note"] = entry.note;
  return json;
}

Json EntryJson(const Entry& entry, const Outcome& ran) {
  Json json = Json::object();
  json["command"] = entry.command;
  if (!entry.origin.empty()) json["line"] = entry.origin;
  // Keys are left out rather than written empty: no code, no status or no error message means no
  // such key. `result` is present in each entry.
  if (entry.code != 0) {
    json["code"] = Hex(entry.code);
    json["name"] = host::CommandName(entry.code);
  }
  if (entry.status) {
    json["status"] = *entry.status;
    json["statusName"] = host::StatusName(*entry.status);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(*entry.status));
    json["statusHex"] = hex;
  }
  json["result"] = entry.result;
  if (!ran.message.empty()) json["error"] = ran.message;
  return json;
}

Report::Report(bool json, bool trace, std::ostream& out, std::ostream& err)
    : json_(json), trace_(trace), out_(out), err_(err) {}

namespace {

// `value` as dump(2) writes it, every line after the first moved right by
// `indent` blanks, to sit inside the document at that depth.
std::string Indented(const Json& value, int indent) {
  std::string text = value.dump(2);
  const std::string margin(static_cast<std::size_t>(indent), ' ');
  // The dump escapes newlines inside strings, so each one found here is layout. Searching on from
  // at + 1 passes over the margin just inserted, which holds only blanks.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    text.insert(at + 1, margin);
  }
  return text;
}

}  // namespace

void Report::PrintTrace(const std::vector<emu::TraceEntry>& trace) {
  for (const emu::TraceEntry& entry : trace) out_ << emu::FormatEntryWithNote(entry) << '\n';
}

Json Report::TraceList(const std::vector<emu::TraceEntry>& trace) const {
  dacout::Json entries = dacout::Json::array();
  for (const emu::TraceEntry& entry : trace) entries.push_back(TraceJson(entry));
  return entries;
}

// Safe to call repeatedly: only the first call writes the brace.
void Report::OpenDocument() {
  if (opened_) return;
  opened_ = true;
  out_ << "{\n";
}

void Report::Setup(const dacout::Json& setup, const std::vector<emu::TraceEntry>& trace) {
  if (json_) {
    dacout::Json document = setup;
    if (trace_) document["trace"] = TraceList(trace);
    // The commands array is already open in the output, and a setup key written now would land
    // inside it; Finish writes the saved copy after closing the array.
    if (commandsOpen_) {
      // A command that needed no module came first: the setup follows the
      // list of commands.
      setup_ = document;
      return;
    }
    OpenDocument();
    out_ << "  \"setup\": " << Indented(document, 2) << ",\n";
    out_.flush();
    return;
  }
  if (verbosity_ == Verbosity::Verbose) {
    for (const auto& [key, value] : setup.items()) {
      std::string text = value.is_string() ? value.get<std::string>() : value.dump();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      // Trailing newlines are cut and inner ones become blanks, so each setup key takes one line.
      std::replace(text.begin(), text.end(), '\n', ' ');
      out_ << "setup " << key << ": " << text << '\n';
    }
  }
  if (trace_) PrintTrace(trace);
  out_.flush();
}

void Report::Emit(const Entry& entry, const Outcome& ran) {
  const std::string what = (entry.origin.empty() ? std::string() : entry.origin + ": ") +
                           (entry.command.empty() ? std::string() : entry.command + ": ");
  if (json_) {
    dacout::Json json = EntryJson(entry, ran);
    if (trace_) json["trace"] = TraceList(entry.trace);
    OpenDocument();
    if (!commandsOpen_) {
      out_ << "  \"commands\": [";
      commandsOpen_ = true;
    }
    // The separator goes before an entry, not after it, so the array can be closed at any point
    // without a trailing comma. Flushing each entry lets a reader follow a long run.
    out_ << (commandCount_ == 0 ? "\n    " : ",\n    ") << Indented(json, 4);
    ++commandCount_;
    out_.flush();
  } else {
    if (trace_) PrintTrace(entry.trace);
    for (const std::string& line : entry.lines) out_ << line << '\n';
    out_.flush();
  }
  // After the command's own output, so that both streams on one pipe read
  // in order.
  if (entry.status && *entry.status != SIDE_OK && ExitForStatus(*entry.status) != kExitOk) {
    const bool warning = ExitForStatus(*entry.status) == kExitWarning;
    err_ << "dacout: " << what << (warning ? "warning " : "") << StatusText(*entry.status) << '\n';
  }
  if (!ran.message.empty()) err_ << "dacout: " << what << ran.message << '\n';
  err_.flush();
}

void Report::Error(const std::string& message) {
  out_.flush();
  err_ << "dacout: " << message << '\n';
  err_.flush();
  // The first error is the one kept for the document; later ones reach only the error stream.
  if (json_ && error_.empty()) error_ = message;
}

void Report::Note(const std::string& message) {
  if (verbosity_ == Verbosity::Quiet) return;
  out_.flush();
  err_ << "dacout: " << message << '\n';
  err_.flush();
}

void Report::Line(const std::string& text) {
  // Loose text would break the JSON document, so it is dropped in that mode.
  if (!json_) out_ << text << '\n';
}

void Report::Flush() { out_.flush(); }

void Report::Finish(int exitCode) {
  if (!json_) {
    out_.flush();
    return;
  }
  OpenDocument();
  // With no command run the array is opened here and closed at once, so `commands` is present even
  // then.
  if (!commandsOpen_) out_ << "  \"commands\": [";
  out_ << (commandCount_ == 0 ? "],\n" : "\n  ],\n");
  // Set only when Setup came after the first command; otherwise the setup is already in the
  // output.
  if (!setup_.is_null()) out_ << "  \"setup\": " << Indented(setup_, 2) << ",\n";
  // Dumping the message as a JSON string adds the quotes and escapes.
  if (!error_.empty()) out_ << "  \"error\": " << dacout::Json(error_).dump() << ",\n";
  out_ << "  \"ok\": " << (exitCode == kExitOk ? "true" : "false") << ",\n";
  out_ << "  \"exitCode\": " << exitCode << "\n}\n";
  out_.flush();
}

}  // namespace dacout
