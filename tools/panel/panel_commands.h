// tools/panel/panel_commands.h - the service commands as the panel offers
// them: the catalogue's rows (host/command_catalogue.h) as forms, and the
// check that keeps a value out of range from ever reaching the driver.
//
// The page receives the DAC commands' rows (as JSON) and checks every field
// inline with them; the server checks the same fields again with
// CheckRequest before it builds the command line and runs it through the
// tool's own command layer.
#ifndef TOOLS_PANEL_PANEL_COMMANDS_H
#define TOOLS_PANEL_PANEL_COMMANDS_H

#include <map>
#include <string>
#include <vector>

#include "host/command_catalogue.h"
#include "tools/outcome.h"
#include "tools/report.h"

namespace dacout::panel {

// Commands: the rows a form is offered for: the DAC commands, in code order.
const std::vector<const host::CommandRow*>& Commands();
// FindCommand: the row the tool offers with `id` (a DAC command, or a base
// command such as "caps"), or null.
const host::CommandRow* FindCommand(const std::string& id);

// CheckField: whether `text` is a valid value of `field` in a form; else
// (Usage) a message naming the field and its range.
Outcome CheckField(const host::CommandField& field, const std::string& text);

// CheckRequest: checks every field of `command` in `values` (every field is
// required; names that are not fields are refused) and answers the command
// line's words; else (Usage) the first problem.
Expected<std::vector<std::string>> CheckRequest(const host::CommandRow& command,
                                                const std::map<std::string, std::string>& values);

// CommandsJson: the forms for the page.
Json CommandsJson(bool readOnly);

}  // namespace dacout::panel

#endif  // TOOLS_PANEL_PANEL_COMMANDS_H
