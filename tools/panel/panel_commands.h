// tools/panel/panel_commands.h - the service commands as the panel offers
// them: for each of the driver's 23 DAC commands its fields with their
// ranges and help, the same words on the command line, and the check that
// keeps a value out of range from ever reaching the driver.
//
// The page receives the table (as JSON) and checks every field inline with
// it; the server checks the same fields again with CheckRequest before it
// builds the command line and runs it through the tool's own command layer.
#ifndef TOOLS_PANEL_PANEL_COMMANDS_H
#define TOOLS_PANEL_PANEL_COMMANDS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/command_fields.h"
#include "tools/report.h"

namespace dacout::panel {

// Field: one input of a command. A number field takes decimal or 0x
// hexadecimal text whose value reaches the driver's field unchanged, as the
// one table of the commands' fields (host/command_fields.h) says; a bytes
// field takes hexadecimal digit pairs, at most `maxBytes` of them.
struct Field {
  std::string name;                 // the key in a request, e.g. "address"
  std::string label;                // what the form shows, e.g. "chip register"
  const host::Field* range;         // null: a bytes field
  std::size_t maxBytes = 0;
  std::string option;               // the command-line option ("--sel-low"), empty: positional
};

struct CommandSpec {
  std::string id;       // "chip-write"
  std::uint32_t code;   // 0x160E
  bool reading;         // allowed under read-only access (CMDF_READONLY)
  std::vector<std::string> words;  // the command line before the fields
  std::vector<Field> fields;
  std::string help;
};

// Commands: the 23 DAC commands in code order.
const std::vector<CommandSpec>& Commands();
// FindCommand: the command with `id`, or null.
const CommandSpec* FindCommand(const std::string& id);

// CheckField: whether `text` is a valid value of `field`; false with a
// message naming the field and its range.
bool CheckField(const Field& field, const std::string& text, std::string* error);

// CheckRequest: checks every field of `command` in `values` (every field is
// required; names that are not fields are refused) and answers the command
// line's words. False with the first problem.
bool CheckRequest(const CommandSpec& command, const std::map<std::string, std::string>& values,
                  std::vector<std::string>* words, std::string* error);

// RangeText: "0..3 (2 bits)", "1 or 4..20", "1..4096 bytes".
std::string RangeText(const Field& field);

// CommandsJson: the table for the page.
Json CommandsJson(bool readOnly);

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_PANEL_COMMANDS_H
