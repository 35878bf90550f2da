#include "tools/panel/panel_commands.h"

#include <cctype>

#include "text/number_text.h"
#include "host/dac_module.h"
#include "mdacout/side.h"

namespace dacout::panel {
namespace {

Field Number(const std::string& name, const std::string& label, const host::Field& range,
             const std::string& option = "") {
  return Field{name, label, &range, 0, option};
}

// The switch takes any word (zero is off); the panel offers the two that
// mean something.
constexpr host::Field kSwitchOn{"switch.on", "1: on (D.0x13 := 0x81), 0: off (D.0x13 := 0)", {{0, 1}}, 1};

// The bound of one DACCMD_WRITE_DATA from the panel's form; longer data is
// played as a sample file.
constexpr std::size_t kWriteFormBytes = 4096;

std::vector<CommandSpec> BuildTable() {
  using namespace host::fields;
  const Field select = Number("select", "select", kSelect);
  const Field chipAddress = Number("address", "chip register", kChipAddress);
  return {
      {"set-lead", DACCMD_SET_LEAD, false, {"lead"}, {Number("bits", "lead bits", kLeadBits)},
       "Set the lead bits of the DAC block (bit 0) and the main block (bit 1)"},
      {"get-lead", DACCMD_GET_LEAD, true, {"lead"}, {}, "Read the lead bits"},
      {"set-word16", DACCMD_SET_WORD16, false, {"word16"}, {Number("word", "word", kWord16)},
       "Set the 16-bit word in DAC register 0x10"},
      {"get-word16", DACCMD_GET_WORD16, true, {"word16"}, {}, "Read the 16-bit word in DAC register 0x10"},
      {"set-switch", DACCMD_SET_SWITCH, false, {"switch"}, {Number("on", "on", kSwitchOn)},
       "Turn the switch in DAC register 0x13 on or off"},
      {"get-switch", DACCMD_GET_SWITCH, true, {"switch"}, {}, "Read the switch in DAC register 0x13"},
      {"set-leadfields", DACCMD_SET_LEADFIELDS, false, {"leadfields"},
       {Number("selLow", "sel-low", kSelLow, "--sel-low"), Number("flag6", "flag6", kFlag6, "--flag6"),
        Number("flag7", "flag7", kFlag7, "--flag7"), Number("selHigh", "sel-high", kSelHigh, "--sel-high"),
        Number("flag14", "flag14", kFlag14, "--flag14")},
       "Set the fields of register 5 of the leading block (a warning when no block leads)"},
      {"get-leadfields", DACCMD_GET_LEADFIELDS, true, {"leadfields"}, {},
       "Read the fields of register 5 of the leading block"},
      {"pulse", DACCMD_PULSE_BIT1, false, {"pulse"}, {}, "Pulse bit 1 of DAC register 0"},
      {"start", DACCMD_START, false, {"start"}, {}, "Set the run bit"},
      {"stop", DACCMD_STOP, false, {"stop"}, {}, "Clear the run bits of both blocks"},
      {"status", DACCMD_GET_STATUS, true, {"status"}, {}, "Read the DAC block's status register (D.0 direct)"},
      {"write", DACCMD_WRITE_DATA, false, {"write"}, {Field{"bytes", "bytes", nullptr, kWriteFormBytes, ""}},
       "Write bytes to the DAC block's data register in one block write"},
      {"block", DACCMD_GET_BLOCK, true, {"block"}, {}, "The DAC block number the service found"},
      {"chip-write", DACCMD_CHIP_WRITE, false, {"chip", "write"},
       {select, chipAddress, Number("data", "data", kChipData)}, "Write one chip register"},
      {"chip-read", DACCMD_CHIP_READ, true, {"chip", "read"}, {select, chipAddress},
       "Read one chip register back (select 3 reads as 2)"},
      {"strobe", DACCMD_STROBE, false, {"strobe"}, {}, "Pulse bit 8 of DAC register 0x17"},
      {"reset", DACCMD_RESET, false, {"reset"}, {}, "Pulse the DAC block's reset bit"},
      {"sel0", DACCMD_SET_SEL0, false, {"sel0"}, {Number("value", "value", kSelectField)},
       "Set the select field in bits 1..0 of DAC register 0x17"},
      {"sel1", DACCMD_SET_SEL1, false, {"sel1"}, {Number("value", "value", kSelectField)},
       "Set the select field in bits 5..4 of DAC register 0x17"},
      {"chip-bank", DACCMD_CHIP_SET_BANK, false, {"chip", "bank"},
       {select, Number("bank", "bank", kBank), Number("word", "word", kBankWord),
        Number("upper6", "upper6", kUpper6, "--upper6"), Number("bit1", "bit1", kBit1, "--bit1"),
        Number("bit0", "bit0", kBit0, "--bit0"), Number("last", "last", kLastByte, "--last")},
       "Program one bank of six chip registers"},
      {"chip-control", DACCMD_CHIP_SET_CONTROL, false, {"chip", "control"},
       {select, Number("r0bit5", "r0 bit 5", kR0Bit5, "--r0bit5"),
        Number("r0field", "r0 field", kR0Field, "--r0field"),
        Number("r1bit7", "r1 bit 7", kR1Bit7, "--r1bit7"), Number("r1bit6", "r1 bit 6", kR1Bit6, "--r1bit6"),
        Number("r1bit3", "r1 bit 3", kR1Bit3, "--r1bit3"), Number("r1bit2", "r1 bit 2", kR1Bit2, "--r1bit2"),
        Number("r1field", "r1 field", kR1Field, "--r1field")},
       "Program chip registers 0 and 1"},
      {"pulse-wait", DACCMD_PULSE_WAIT, false, {"pulse-wait"}, {},
       "Pulse block 0 register 9 and wait until status bit 12 clears"},
  };
}

// HexDigits: whether `text` is pairs of hexadecimal digits (after an
// optional 0x), and how many bytes they make.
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
  for (const CommandSpec& command : Commands()) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

std::string RangeText(const Field& field) {
  if (field.range == nullptr) return "1.." + std::to_string(field.maxBytes) + " bytes";
  return host::RangeText(*field.range);
}

std::string Help(const Field& field) {
  if (field.range == nullptr) {
    return "hexadecimal bytes, e.g. 0100ff7f, at most " + std::to_string(field.maxBytes) +
           " (a longer stream: play a sample file)";
  }
  return std::string(field.range->help);
}

bool CheckField(const Field& field, const std::string& text, std::string* error) {
  if (text.empty()) {
    *error = field.label + ": a value is needed (" + RangeText(field) + ")";
    return false;
  }
  if (field.range == nullptr) {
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
  std::string why;
  if (host::CheckField(*field.range, value, &why)) return true;
  *error = field.label + ": " + why;
  return false;
}

bool CheckRequest(const CommandSpec& command, const std::map<std::string, std::string>& values,
                  std::vector<std::string>* words, std::string* error) {
  for (const auto& [name, text] : values) {
    bool known = false;
    for (const Field& field : command.fields) known = known || field.name == name;
    if (!known) {
      *error = command.id + " has no field '" + name.substr(0, 40) + "'";
      return false;
    }
  }
  std::vector<std::string> line = command.words;
  for (const Field& field : command.fields) {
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
  for (const CommandSpec& command : Commands()) {
    if (readOnly && !command.reading) continue;
    Json fields = Json::array();
    for (const Field& field : command.fields) {
      Json ranges = Json::array();
      if (field.range != nullptr) {
        for (int i = 0; i < field.range->rangeCount; ++i) {
          ranges.push_back({field.range->ranges[i].low, field.range->ranges[i].high});
        }
      }
      fields.push_back({{"name", field.name},
                        {"label", field.label},
                        {"kind", field.range == nullptr ? "bytes" : "number"},
                        {"ranges", ranges},
                        {"maxBytes", field.maxBytes},
                        {"range", RangeText(field)},
                        {"help", Help(field)}});
    }
    list.push_back({{"id", command.id},
                    {"code", Hex(command.code)},
                    {"name", host::CommandName(command.code)},
                    {"reading", command.reading},
                    {"help", command.help},
                    {"fields", fields}});
  }
  return list;
}

}  // namespace dacout::panel
