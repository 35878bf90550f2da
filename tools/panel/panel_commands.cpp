/*
 * Turns the command catalogue into forms for the page, and a submitted form back into the words of
 * a command line. CommandsJson describes the rows picked by Commands, with the ranges and limits
 * of their fields. On the way back FindCommand looks up the row, and CheckRequest passes each
 * field to CheckField before adding its text to the line. Nothing here runs a command or keeps
 * state between calls, apart from the list of rows, which is built once.
 */
#include "tools/panel/panel_commands.h"

#include "text/text_lines.h"
#include "tools/commands.h"

namespace dacout::panel {
namespace {

std::string Help(const host::CommandField& field) {
  if (field.kind == host::FieldKind::Bytes) {
    return std::string(field.help) + ", at most " + std::to_string(field.maxBytes) +
           " (a longer stream: play a sample file)";
  }
  return std::string(field.help);
}

// Splits at single spaces: for "a bc" the first word ends at 1, the next starts at 2 and, with no
// space left, ends at the size, 4. A trailing space adds nothing, but two spaces in a row would
// give an empty word.
std::vector<std::string> Words(std::string_view words) {
  std::vector<std::string> list;
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t end = std::min(words.find(' ', at), words.size());
    list.emplace_back(words.substr(at, end - at));
    at = end + 1;
  }
  return list;
}

}  // namespace

// The rows are pointers into host::kCatalogue, not copies, and keep its order. Rows without words
// are left out, as they have no command line to run.
const std::vector<const host::CommandRow*>& Commands() {
  static const std::vector<const host::CommandRow*> rows = [] {
    std::vector<const host::CommandRow*> list;
    for (const host::CommandRow& row : host::kCatalogue) {
      if (row.dac && !row.words.empty()) list.push_back(&row);
    }
    return list;
  }();
  return rows;
}

// Wider than Commands: it does not ask for `dac`, so an id can be accepted here that has no form
// on the page.
const host::CommandRow* FindCommand(const std::string& id) {
  const host::CommandRow* row = host::FindRowById(id);
  return row != nullptr && !row->words.empty() ? row : nullptr;
}

Outcome CheckField(const host::CommandField& field, const std::string& text) {
  const std::string label(field.label);
  if (text.empty()) return Outcome::Usage(label + ": a value is needed (" + host::RangeText(field) + ")");
  if (field.kind == host::FieldKind::Bytes) {
    const Expected<std::vector<std::uint8_t>> bytes = HexBytes(text);
    if (!bytes) return Outcome::Usage(label + ": " + bytes.Error().message);
    // The limit counts decoded bytes, not the characters typed.
    if (bytes->size() > field.maxBytes) {
      return Outcome::Usage(label + ": " + std::to_string(bytes->size()) + " bytes, at most " +
                            std::to_string(field.maxBytes));
    }
    return Outcome::Ok();
  }
  const Expected<std::uint32_t> value = CheckedNumber(text, &field);
  if (value) return Outcome::Ok();
  return Outcome::Usage(label + ": " + value.Error().message);
}

Expected<std::vector<std::string>> CheckRequest(const host::CommandRow& command,
                                                const std::map<std::string, std::string>& values) {
  // Unknown names are refused before any field is checked, so a misspelt name is reported as such
  // and not as a missing value.
  for (const auto& [name, text] : values) {
    bool known = false;
    for (const host::CommandField& field : command.fields) known = known || field.key == name;
    if (!known) return Outcome::Usage(std::string(command.id) + " has no field '" + host::Shown(name) + "'");
  }
  std::vector<std::string> line = Words(command.words);
  for (const host::CommandField& field : command.fields) {
    // A field left out is treated as empty text, which CheckField refuses; this is what makes
    // every field required.
    const auto found = values.find(std::string(field.key));
    const std::string text = found == values.end() ? std::string() : found->second;
    if (Outcome checked = CheckField(field, text); !checked) return checked;
    // A field with an option puts that word before its value; one without goes in by position, so
    // the order of the fields in the catalogue matters.
    if (!field.option.empty()) line.emplace_back(field.option);
    line.push_back(text);
  }
  return line;
}

Json CommandsJson(bool readOnly) {
  Json list = Json::array();
  for (const host::CommandRow* command : Commands()) {
    // This only shortens the list shown; the server's command handler makes its own read-only
    // check on what is sent.
    if (readOnly && !command->readOnly) continue;
    Json fields = Json::array();
    for (const host::CommandField& field : command->fields) {
      Json ranges = Json::array();
      for (int i = 0; i < field.rangeCount; ++i)
        ranges.push_back({field.ranges[i].low, field.ranges[i].high});
      fields.push_back({{"name", field.key},
                        {"label", field.label},
                        {"kind", field.kind == host::FieldKind::Bytes ? "bytes" : "number"},
                        {"ranges", ranges},
                        {"maxBytes", field.maxBytes},
                        {"range", host::RangeText(field)},
                        {"help", Help(field)}});
    }
    list.push_back({{"id", command->id},
                    {"code", Hex(command->code)},
                    {"name", command->name},
                    {"reading", command->readOnly},
                    {"help", command->help},
                    {"fields", fields}});
  }
  return list;
}

}  // namespace dacout::panel
