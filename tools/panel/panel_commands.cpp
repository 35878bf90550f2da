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

const host::CommandRow* FindCommand(const std::string& id) {
  const host::CommandRow* row = host::FindRowById(id);
  return row != nullptr && !row->words.empty() ? row : nullptr;
}

bool CheckField(const host::CommandField& field, const std::string& text, std::string* error) {
  const std::string label(field.label);
  if (text.empty()) {
    *error = label + ": a value is needed (" + host::RangeText(field) + ")";
    return false;
  }
  if (field.kind == host::FieldKind::Bytes) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!HexBytes(text, &bytes, &why)) {
      *error = label + ": " + why;
      return false;
    }
    if (bytes.size() > field.maxBytes) {
      *error = label + ": " + std::to_string(bytes.size()) + " bytes, at most " + std::to_string(field.maxBytes);
      return false;
    }
    return true;
  }
  std::uint32_t value = 0;
  const std::string why = NumberError(text, &field, &value);
  if (why.empty()) return true;
  *error = label + ": " + why;
  return false;
}

bool CheckRequest(const host::CommandRow& command, const std::map<std::string, std::string>& values,
                  std::vector<std::string>* words, std::string* error) {
  for (const auto& [name, text] : values) {
    bool known = false;
    for (const host::CommandField& field : command.fields) known = known || field.key == name;
    if (!known) {
      *error = std::string(command.id) + " has no field '" + host::Shown(name) + "'";
      return false;
    }
  }
  std::vector<std::string> line = Words(command.words);
  for (const host::CommandField& field : command.fields) {
    const auto found = values.find(std::string(field.key));
    const std::string text = found == values.end() ? std::string() : found->second;
    if (!CheckField(field, text, error)) return false;
    if (!field.option.empty()) line.emplace_back(field.option);
    line.push_back(text);
  }
  *words = std::move(line);
  return true;
}

Json CommandsJson(bool readOnly) {
  Json list = Json::array();
  for (const host::CommandRow* command : Commands()) {
    if (readOnly && !command->readOnly) continue;
    Json fields = Json::array();
    for (const host::CommandField& field : command->fields) {
      Json ranges = Json::array();
      for (int i = 0; i < field.rangeCount; ++i) ranges.push_back({field.ranges[i].low, field.ranges[i].high});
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
