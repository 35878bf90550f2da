// command_reference: writes docs/commands.md, the command reference for
// hosts, by running the driver built in this tree on the emulated example
// board. Every status, every read-only answer and every register sequence
// in the reference is what the driver did here; the argument blocks are the
// public header's, with their offsets for both pointer widths.
//
//   command_reference DRIVER SOURCE_DIR OUTPUT
//
// DRIVER is the driver library, SOURCE_DIR the project's folder (for
// examples/board.txt and examples/submodule.idimg), OUTPUT the file to
// write. Exit status 0 when written, 1 when the driver or an input could not
// be used or a field list disagrees with the compiler, 2 for a wrong call.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "catalogue.h"
#include "emu/board_file.h"
#include "host/driver_library.h"
#include "tools/id_image.h"

namespace {

using reference::Block;
using reference::CommandDoc;
using reference::Layout;

constexpr char kBoardFile[] = "examples/board.txt";
constexpr char kImageFile[] = "examples/submodule.idimg";

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string StatusText(std::int32_t status) {
  const char* name = host::StatusName(status);
  const std::string hex = Hex(static_cast<std::uint32_t>(status), 8);
  return *name != '\0' ? "`" + std::string(name) + "` (" + hex + ")" : hex;
}

std::string CodeText(const CommandDoc& doc) {
  return doc.service ? Hex(doc.code, 4) : std::to_string(doc.code);
}

void WriteLayout(std::ostream& out, const Layout& layout) {
  std::size_t size32 = 0;
  std::size_t size64 = 0;
  const auto placed32 = reference::Place(layout, 4, &size32);
  const auto placed64 = reference::Place(layout, 8, &size64);
  out << "`" << layout.type << "`, " << size32 << " bytes on 32-bit targets, " << size64 << " on 64-bit:\n\n";
  out << "| Offset 32-bit | Offset 64-bit | Field | Type | Use |\n|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const reference::Field& field = layout.fields[i];
    out << "| " << placed32[i].offset << " | " << placed64[i].offset << " | `" << field.name << "` | "
        << reference::FieldType(field) << " | " << field.meaning << " |\n";
  }
  out << '\n';
}

struct Outcome {
  std::string when;
  std::int32_t status = 0;
  std::vector<std::uint32_t> words;  // the block's result words after it
};

struct Result {
  std::vector<Outcome> outcomes;
  std::vector<emu::TraceEntry> trace;  // of the example
  bool readOnlyRuns = false;
};

bool Probe(reference::Rig& rig, const CommandDoc& doc, Result* result, std::string* error) {
  for (std::size_t i = 0; i < doc.probes.size(); ++i) {
    const reference::Probe& probe = doc.probes[i];
    if (!rig.Prepare(probe.stage, error)) {
      *error = doc.name + " (" + probe.when + "): " + *error;
      return false;
    }
    if (probe.setup) probe.setup(rig);
    rig.Board().ClearTrace();
    Block block;
    const std::int32_t status = probe.run(rig, block);
    Outcome outcome{probe.when, status, {}};
    if (probe.passesBlock) {
      for (std::size_t w = 0; w < doc.resultWords; ++w) outcome.words.push_back(block.Word(w));
    }
    result->outcomes.push_back(outcome);
    if (i == 0) result->trace = rig.Board().Trace();
    if (probe.when == "ACCESS_READONLY") result->readOnlyRuns = status != ERR_READ_ONLY_ACCESS;
  }
  return true;
}

void WriteCommand(std::ostream& out, const CommandDoc& doc, const Result& result) {
  out << "### " << CodeText(doc) << " `" << doc.name << "`\n\n";
  if (doc.layouts.empty()) {
    out << "Argument block: " << doc.direction << ".\n\n";
  } else {
    out << "Argument block (" << doc.direction << "): ";
    for (std::size_t i = 0; i < doc.layouts.size(); ++i) {
      if (i > 0) out << "It points to ";
      WriteLayout(out, doc.layouts[i]);
    }
  }
  if (doc.service) {
    out << "Under `ACCESS_READONLY`: "
        << (result.readOnlyRuns ? "runs (the command is marked read-only)."
                                : "refused with `ERR_READ_ONLY_ACCESS`.")
        << "\n\n";
  }
  if (doc.resultWords == 0) {
    out << "| Case | Status |\n|---|---|\n";
  } else {
    out << "| Case | Status | Block after it |\n|---|---|---|\n";
  }
  for (const Outcome& outcome : result.outcomes) {
    out << "| " << outcome.when << " | " << StatusText(outcome.status);
    if (doc.resultWords > 0) {
      out << " |";
      if (outcome.words.empty()) out << " —";
      for (std::size_t w = 0; w < outcome.words.size(); ++w)
        out << (w == 0 ? " " : ", ") << Hex(outcome.words[w], 8);
    }
    out << " |\n";
  }
  out << "\nRegister sequence as sent (" << doc.example << ")";
  if (result.trace.empty()) {
    out << ": no register request.\n\n";
  } else {
    out << ":\n\n```\n";
    for (const emu::TraceEntry& entry : result.trace) out << emu::FormatEntryWithNote(entry) << '\n';
    out << "```\n\n";
  }
}

void WriteSummary(std::ostream& out, const std::vector<CommandDoc>& docs,
                  const std::vector<Result>& results) {
  out << "| Code | Command | Block | Runs read-only | Statuses seen |\n|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::vector<std::string> names;
    for (const Outcome& outcome : results[i].outcomes) {
      const char* name = host::StatusName(outcome.status);
      const std::string text = *name != '\0' ? name : Hex(static_cast<std::uint32_t>(outcome.status), 8);
      bool seen = false;
      for (const std::string& n : names) seen = seen || n == text;
      if (!seen) names.push_back(text);
    }
    std::string statuses;
    for (const std::string& n : names) statuses += (statuses.empty() ? "" : ", ") + n;
    const std::string block = docs[i].layouts.empty() ? "—" : "`" + docs[i].layouts[0].type + "`";
    out << "| " << CodeText(docs[i]) << " | `" << docs[i].name << "` | " << block << " | "
        << (!docs[i].service          ? "—"
            : results[i].readOnlyRuns ? "yes"
                                      : "no")
        << " | " << statuses << " |\n";
  }
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: command_reference DRIVER SOURCE_DIR OUTPUT\n";
    return 2;
  }
  const std::string sourceDir = argv[2];
  std::string error;

  std::ifstream boardFile(sourceDir + "/" + kBoardFile);
  if (!boardFile) {
    std::cerr << "command_reference: cannot read " << sourceDir << "/" << kBoardFile << '\n';
    return 1;
  }
  std::stringstream boardText;
  boardText << boardFile.rdbuf();
  emu::BoardDescription board;
  if (!emu::ParseBoardDescription(boardText.str(), kBoardFile, &board, &error)) {
    std::cerr << "command_reference: " << error << '\n';
    return 1;
  }
  // The example image is checked strictly: no warning comes.
  const dacout::Expected<dacout::IdImage> loaded = dacout::LoadIdImage(sourceDir + "/" + kImageFile, false);
  if (!loaded) {
    std::cerr << "command_reference: " << loaded.Error().message << '\n';
    return 1;
  }
  const dacout::IdImage& image = *loaded;
  host::DriverLibrary driver;
  if (!driver.Load(argv[1], &error)) {
    std::cerr << "command_reference: " << error << '\n';
    return 1;
  }

  const std::vector<CommandDoc> entries = reference::EntryCommands();
  const std::vector<CommandDoc> services = reference::ServiceCommands();
  for (const auto* docs : {&entries, &services}) {
    for (const CommandDoc& doc : *docs) {
      for (const Layout& layout : doc.layouts) {
        if (std::string wrong = reference::CheckAgainstCompiler(layout); !wrong.empty()) {
          std::cerr << "command_reference: " << wrong << '\n';
          return 1;
        }
      }
    }
  }

  // The driver keys its shared state on the service name: one of this
  // process alone makes every probe start from a state it created itself.
  // The name appears nowhere in the reference.
  reference::Rig rig(driver, board, image.bytes, "ref" + std::to_string(getpid()));
  std::vector<Result> entryResults(entries.size());
  std::vector<Result> serviceResults(services.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!Probe(rig, entries[i], &entryResults[i], &error)) {
      std::cerr << "command_reference: " << error << '\n';
      return 1;
    }
  }
  for (std::size_t i = 0; i < services.size(); ++i) {
    if (!Probe(rig, services[i], &serviceResults[i], &error)) {
      std::cerr << "command_reference: " << error << '\n';
      return 1;
    }
  }

  std::ostringstream out;
  out << "# mdacout command reference\n\n"
      << "<!-- Generated by docs/generator (target command-reference); do not edit. -->\n\n"
      << "What the driver answers to every command of `SIDE_entry` and to each of the " << services.size()
      << " service commands of its DAC output service, for hosts. Everything here was produced by running "
         "the driver of this source tree on the emulated carrier board described by `"
      << kBoardFile << "` (DAC block 3, main block 0), with the identification image `" << kImageFile
      << "`; the test `docs.CommandReferenceIsCurrent` fails when this file differs from a fresh "
         "generation, and `cmake --build --preset default --target command-reference` writes it anew.\n\n"
      << "Argument blocks are the C structs of [`include/mdacout/side.h`](../include/mdacout/side.h); "
         "offsets are in bytes, for 32-bit targets (i686, the Windows DLL) and 64-bit ones (x86-64). "
         "Pointer fields are pointer-sized; every other field is a little-endian 32-bit word unless its "
         "type says otherwise.\n\n"
      << "Each command's cases start from a fresh module: created with `SIDE_initAuto`, attached, its "
         "service named with index 1 and asked for its availability once (which finds the "
         "blocks and resets the DAC block), unless the case says otherwise (\"never attached\": created "
         "and named, no `SIDE_CMD_ATTACH`; \"the board fails every request\": the board answers each "
         "register "
         "request with 0xC00E0005, and `ERR_BASE_REQUEST_FAILED` means that the command still made its whole "
         "register sequence, left its output words as they were and had the driver print which request "
         "failed "
         "first). A register sequence lists the requests the driver made of the "
         "board, in order, as the emulator traces them (`read`/`write`: indirect registers, `read-direct`, "
         "`write-block`; `value` is what was written or what the read answered, `->` the board's answer), "
         "and the driver's 1 ms pauses.\n\n"
      << "## Entry commands of `SIDE_entry`\n\n";
  WriteSummary(out, entries, entryResults);
  for (std::size_t i = 0; i < entries.size(); ++i) WriteCommand(out, entries[i], entryResults[i]);
  out << "## Service commands (`SIDE_CMD_SERVICE`)\n\n"
      << "Sent as `SIDE_CMD_SERVICE` with the handle word `SIDE_HANDLE_WORD(1, access)`, the code and "
         "the argument block.\n\n";
  WriteSummary(out, services, serviceResults);
  for (std::size_t i = 0; i < services.size(); ++i) WriteCommand(out, services[i], serviceResults[i]);

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) {
    std::cerr << "command_reference: cannot write " << argv[3] << '\n';
    return 1;
  }
  return 0;
}
