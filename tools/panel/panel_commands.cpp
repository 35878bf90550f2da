#include "tools/panel/panel_commands.h"

#include <cctype>

#include "emu/number_text.h"
#include "host/dac_module.h"
#include "mdacout/side.h"

namespace dacout::panel {
namespace {

using Kind = Field::Kind;

Field Bits(const std::string& name, const std::string& label, unsigned bits, const std::string& help,
           const std::string& option = "") {
  const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
  return Field{name, label, Kind::Number, {{0, max}}, 0, help, option};
}

// The bound of one DACCMD_WRITE_DATA from the panel's form; longer data is
// played as a sample file.
constexpr std::size_t kWriteFormBytes = 4096;

std::vector<CommandSpec> BuildTable() {
  const Field select = Bits("select", "select", 2, "the select value placed in bits 3..2 of D.0xB");
  const Field chipAddress = Bits("address", "chip register", 7,
                                 "chip register address, 0..0x7F (bit 7 of the address byte marks a read)");
  return {
      {"set-lead", DACCMD_SET_LEAD, false, {"lead"},
       {Bits("bits", "lead bits", 2, "bit 0: the DAC block leads, bit 1: the main block leads")},
       "Set the lead bits of the DAC block (bit 0) and the main block (bit 1)"},
      {"get-lead", DACCMD_GET_LEAD, true, {"lead"}, {}, "Read the lead bits"},
      {"set-word16", DACCMD_SET_WORD16, false, {"word16"},
       {Bits("word", "word", 16, "the 16-bit word for bits 15..0 of D.0x10")},
       "Set the 16-bit word in DAC register 0x10"},
      {"get-word16", DACCMD_GET_WORD16, true, {"word16"}, {}, "Read the 16-bit word in DAC register 0x10"},
      {"set-switch", DACCMD_SET_SWITCH, false, {"switch"},
       {Bits("on", "on", 1, "1: on (D.0x13 := 0x81), 0: off (D.0x13 := 0)")},
       "Turn the switch in DAC register 0x13 on or off"},
      {"get-switch", DACCMD_GET_SWITCH, true, {"switch"}, {}, "Read the switch in DAC register 0x13"},
      {"set-leadfields", DACCMD_SET_LEADFIELDS, false, {"leadfields"},
       {Bits("selLow", "sel-low", 5, "bits 4..0 of register 5 of the leading block", "--sel-low"),
        Bits("flag6", "flag6", 1, "bit 6", "--flag6"), Bits("flag7", "flag7", 1, "bit 7", "--flag7"),
        Bits("selHigh", "sel-high", 5, "bits 12..8", "--sel-high"),
        Bits("flag14", "flag14", 1, "bit 14", "--flag14")},
       "Set the fields of register 5 of the leading block (a warning when no block leads)"},
      {"get-leadfields", DACCMD_GET_LEADFIELDS, true, {"leadfields"}, {},
       "Read the fields of register 5 of the leading block"},
      {"pulse", DACCMD_PULSE_BIT1, false, {"pulse"}, {}, "Pulse bit 1 of DAC register 0"},
      {"start", DACCMD_START, false, {"start"}, {}, "Set the run bit"},
      {"stop", DACCMD_STOP, false, {"stop"}, {}, "Clear the run bits of both blocks"},
      {"status", DACCMD_GET_STATUS, true, {"status"}, {}, "Read the DAC block's status register (D.0 direct)"},
      {"write", DACCMD_WRITE_DATA, false, {"write"},
       {Field{"bytes", "bytes", Kind::Bytes, {}, kWriteFormBytes,
              "hexadecimal bytes, e.g. 0100ff7f, at most 4096 (a longer stream: play a sample file)", ""}},
       "Write bytes to the DAC block's data register in one block write"},
      {"block", DACCMD_GET_BLOCK, true, {"block"}, {}, "The DAC block number the service found"},
      {"chip-write", DACCMD_CHIP_WRITE, false, {"chip", "write"},
       {select, chipAddress, Bits("data", "data", 8, "the byte to write")},
       "Write one chip register"},
      {"chip-read", DACCMD_CHIP_READ, true, {"chip", "read"},
       {Bits("select", "select", 2, "the select value for D.0xB (3 reads as 2)"), chipAddress},
       "Read one chip register back"},
      {"strobe", DACCMD_STROBE, false, {"strobe"}, {}, "Pulse bit 8 of DAC register 0x17"},
      {"reset", DACCMD_RESET, false, {"reset"}, {}, "Pulse the DAC block's reset bit"},
      {"sel0", DACCMD_SET_SEL0, false, {"sel0"}, {Bits("value", "value", 2, "bits 1..0 of D.0x17")},
       "Set the select field in bits 1..0 of DAC register 0x17"},
      {"sel1", DACCMD_SET_SEL1, false, {"sel1"}, {Bits("value", "value", 2, "bits 5..4 of D.0x17")},
       "Set the select field in bits 5..4 of DAC register 0x17"},
      {"chip-bank", DACCMD_CHIP_SET_BANK, false, {"chip", "bank"},
       {select, Bits("bank", "bank", 2, "bank b, 0..3: chip registers 6b+2 .. 6b+7"),
        Bits("word", "word", 32, "registers 6b+2 (bits 7..0) .. 6b+5 (bits 31..24)"),
        Bits("upper6", "upper6", 6, "bits 7..2 of register 6b+6", "--upper6"),
        Bits("bit1", "bit1", 1, "bit 1 of register 6b+6", "--bit1"),
        Bits("bit0", "bit0", 1, "bit 0 of register 6b+6", "--bit0"),
        Bits("last", "last", 8, "register 6b+7", "--last")},
       "Program one bank of six chip registers"},
      {"chip-control", DACCMD_CHIP_SET_CONTROL, false, {"chip", "control"},
       {select, Bits("r0bit5", "r0 bit 5", 1, "chip register 0, bit 5", "--r0bit5"),
        Field{"r0field", "r0 field", Kind::Number, {{1, 1}, {4, 20}}, 0,
              "chip register 0, bits 4..0: 1 or 4..20 (the only values that reach the chip)", "--r0field"},
        Bits("r1bit7", "r1 bit 7", 1, "chip register 1, bit 7", "--r1bit7"),
        Bits("r1bit6", "r1 bit 6", 1, "chip register 1, bit 6", "--r1bit6"),
        Bits("r1bit3", "r1 bit 3", 1, "chip register 1, bit 3", "--r1bit3"),
        Bits("r1bit2", "r1 bit 2", 1, "chip register 1, bit 2", "--r1bit2"),
        Bits("r1field", "r1 field", 2, "chip register 1, bits 1..0", "--r1field")},
       "Program chip registers 0 and 1"},
      {"pulse-wait", DACCMD_PULSE_WAIT, false, {"pulse-wait"}, {},
       "Pulse block 0 register 9 and wait until status bit 12 clears"},
  };
}

bool HexDigits(const std::string& text, std::size_t* bytes) {
  std::string digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty() || digits.size() % 2 != 0) return false;
  for (char c : digits) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  *bytes = digits.size() / 2;
  return true;
}

}  // namespace

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> table = BuildTable();
  return table;
}

const CommandSpec* FindCommand(const std::string& id) {
  for (const CommandSpec& spec : Commands()) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

std::string RangeText(const Field& field) {
  if (field.kind == Kind::Bytes) return "1.." + std::to_string(field.maxBytes) + " bytes";
  std::string text;
  for (const auto& [low, high] : field.ranges) {
    if (!text.empty()) text += ", ";
    const bool hex = high > 0xFF;
    text += hex ? Hex(low) : std::to_string(low);
    if (high != low) text += ".." + (hex ? Hex(high) : std::to_string(high));
  }
  return text;
}

bool CheckField(const Field& field, const std::string& text, std::string* error) {
  if (text.empty()) {
    *error = field.label + ": a value is needed (" + RangeText(field) + ")";
    return false;
  }
  if (field.kind == Kind::Bytes) {
    std::size_t bytes = 0;
    if (!HexDigits(text, &bytes)) {
      *error = field.label + ": give an even number of hexadecimal digits";
      return false;
    }
    if (bytes > field.maxBytes) {
      *error = field.label + ": " + std::to_string(bytes) + " bytes, at most " +
               std::to_string(field.maxBytes);
      return false;
    }
    return true;
  }
  std::uint32_t value = 0;
  if (!emu::ParseU32(text, &value)) {
    *error = field.label + ": not a number (decimal, or hexadecimal with 0x, up to 32 bits)";
    return false;
  }
  for (const auto& [low, high] : field.ranges) {
    if (value >= low && value <= high) return true;
  }
  *error = field.label + ": " + Hex(value) + " is out of range (" + RangeText(field) + ")";
  return false;
}

bool CheckRequest(const CommandSpec& spec, const std::map<std::string, std::string>& values,
                  std::vector<std::string>* words, std::string* error) {
  for (const auto& [name, text] : values) {
    bool known = false;
    for (const Field& field : spec.fields) known = known || field.name == name;
    if (!known) {
      *error = spec.id + " has no field '" + name.substr(0, 40) + "'";
      return false;
    }
  }
  std::vector<std::string> line = spec.words;
  for (const Field& field : spec.fields) {
    const auto found = values.find(field.name);
    const std::string text = found == values.end() ? std::string() : found->second;
    if (!CheckField(field, text, error)) return false;
    if (!field.option.empty()) line.push_back(field.option);
    line.push_back(text);
  }
  *words = std::move(line);
  return true;
}

Json CommandsJson(bool readOnly) {
  Json list = Json::array();
  for (const CommandSpec& spec : Commands()) {
    if (readOnly && !spec.reading) continue;
    Json fields = Json::array();
    for (const Field& field : spec.fields) {
      Json ranges = Json::array();
      for (const auto& [low, high] : field.ranges) ranges.push_back({low, high});
      fields.push_back({{"name", field.name},
                        {"label", field.label},
                        {"kind", field.kind == Kind::Bytes ? "bytes" : "number"},
                        {"ranges", ranges},
                        {"maxBytes", field.maxBytes},
                        {"range", RangeText(field)},
                        {"help", field.help}});
    }
    list.push_back({{"id", spec.id},
                    {"code", Hex(spec.code)},
                    {"name", host::CommandName(spec.code)},
                    {"reading", spec.reading},
                    {"help", spec.help},
                    {"fields", fields}});
  }
  return list;
}

}  // namespace dacout::panel
