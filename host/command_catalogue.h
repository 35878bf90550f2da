// host/command_catalogue.h - every service command that a front end offers,
// in one table: its code and name, the words that call it on the dacout
// command line, whether a read-only caller may send it, the shape of its
// argument block, its fields and how to describe what it answers.
//
// The table is plain data, so that any front end can walk it: the dacout
// command line and its scripts build their DAC subcommands from it, the
// browser panel its forms and the checks of what a form sends, the command
// reference its list, the fuzzer its codes, a binding its methods.
//
//   for (const host::CommandRow& row : host::kCatalogue) {
//     if (row.words.empty()) continue;   // registered, not offered
//     ... row.code, row.name, row.fields[i].option, row.fields[i].ranges ...
//   }
//
// A field's value reaches the hardware unchanged only inside its ranges:
// the driver cuts every field to its width and clamps the chip's r0field,
// so a front end checks what the user gave with CheckField before anything
// is sent, and says which field and which range:
//
//   std::string error;
//   if (!host::CheckField(field, value, &error))
//     ...;  // error: "4 is out of range for the select value: 0..3 (2 bits)"
#ifndef HOST_COMMAND_CATALOGUE_H
#define HOST_COMMAND_CATALOGUE_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mdacout/side.h"

namespace host {

struct FieldRange {
  std::uint32_t low;
  std::uint32_t high;
};

// BitRange: the bits of the register (or the chip port's byte) that the
// field lands in, high first: {4, 0} is bits 4..0.
struct BitRange {
  std::uint8_t high;
  std::uint8_t low;
};

enum class FieldKind : std::uint8_t {
  Number,  // one 32-bit word of the argument block
  Bytes,   // the data a DataWrite points to, as hexadecimal digit pairs
};

struct CommandField {
  std::string_view key;      // "selLow": the name in a request (panel, binding)
  std::string_view label;    // "sel-low": what a form and a message call it
  std::string_view option;   // "--sel-low" on the command line; empty: positional
  std::string_view metavar;  // "SELECT": the positional's name in the usage
  FieldKind kind;
  BitRange bits;
  FieldRange ranges[2];  // the values that reach the hardware unchanged
  int rangeCount;
  std::uint32_t fallback;    // an option that is not given sends this
  std::string_view help;     // what the field sets, for a person
  std::size_t maxBytes = 0;  // Bytes: the most a form may send in one write
  bool onOff = false;        // "on" and "off" stand for 1 and 0

  constexpr bool Allows(std::uint32_t value) const {
    for (int i = 0; i < rangeCount; ++i) {
      if (value >= ranges[i].low && value <= ranges[i].high) return true;
    }
    return false;
  }
};

// Shape: what the argument block is.
enum class Shape : std::uint8_t {
  None,   // no block (a null pointer is sent)
  Words,  // the fields in order, one 32-bit word each; answer words too
  Data,   // a DataWrite pointing to the bytes of the one Bytes field
};

// Answer: how a front end describes a successful command.
enum class Answer : std::uint8_t {
  Done,        // the row's `done` text
  SetWord,     // "WORDS := 0xVALUE"
  SetSwitch,   // "switch := on" / "off"
  SetChip,     // "chip[0xADDRESS] := 0xDATA"
  SetBank,     // "chip bank B (registers 0x.. .. 0x..) set"
  Lead,        // word 0: the lead bits
  Word16,      // word 0: the 16-bit word
  Switch,      // word 0: 0 off, else on
  LeadFields,  // the five words of a LeadFields
  Status,      // word 0: the status register (bit 12 busy)
  Block,       // word 0: a signed block number, -1 none
  ChipRead,    // word 2: the byte read from the address in word 1
  Caps,        // word 0 available, word 1 the attribute word
  Written,     // what the board's sample sink took of a DataWrite
};

struct CommandRow {
  std::uint32_t code;
  std::string_view name;   // "DACCMD_SET_LEAD"
  std::string_view id;     // "set-lead": stable, for the panel and bindings
  std::string_view words;  // "lead", "chip write"; empty: not offered by the tool
  bool readOnly;           // the driver runs it under ACCESS_READONLY
  bool dac;                // a DAC command (else a base command)
  Shape shape;
  std::uint32_t blockBytes;  // the argument block's size (0: none)
  std::span<const CommandField> fields;
  std::string_view help;  // what it does, for a person
  Answer answer;
  std::string_view done;     // Answer::Done: the line that says it happened
  std::string_view example;  // the arguments of one example call
};

namespace fields {

// clang-format off
inline constexpr CommandField kLeadBits    {"bits",    "lead bits",     "", "VALUE",   FieldKind::Number, {1, 0},  {{0, 3}}, 1, 0, "bit 0: the DAC block leads, bit 1: the main block leads"};
inline constexpr CommandField kWord16      {"word",    "word",          "", "VALUE",   FieldKind::Number, {15, 0}, {{0, 0xFFFF}}, 1, 0, "the 16-bit word of DAC register 0x10"};
// The driver writes 0x81 to D.0x13 for any word but 0: 0 and 1 are the
// values that say what reaches the register.
inline constexpr CommandField kSwitchOn    {"on",      "on",            "", "VALUE",   FieldKind::Number, {0, 0},  {{0, 1}}, 1, 0, "on (1: D.0x13 := 0x81) or off (0: D.0x13 := 0)", 0, true};
inline constexpr CommandField kSelLow      {"selLow",  "sel-low",  "--sel-low",  "", FieldKind::Number, {4, 0},   {{0, 0x1F}}, 1, 0, "bits 4..0 of register 5"};
inline constexpr CommandField kFlag6       {"flag6",   "flag6",    "--flag6",    "", FieldKind::Number, {6, 6},   {{0, 1}}, 1, 0, "bit 6 of register 5"};
inline constexpr CommandField kFlag7       {"flag7",   "flag7",    "--flag7",    "", FieldKind::Number, {7, 7},   {{0, 1}}, 1, 0, "bit 7 of register 5"};
inline constexpr CommandField kSelHigh     {"selHigh", "sel-high", "--sel-high", "", FieldKind::Number, {12, 8},  {{0, 0x1F}}, 1, 0, "bits 12..8 of register 5"};
inline constexpr CommandField kFlag14      {"flag14",  "flag14",   "--flag14",   "", FieldKind::Number, {14, 14}, {{0, 1}}, 1, 0, "bit 14 of register 5"};
// The bound of one DACCMD_WRITE_DATA from a form; longer data is played as
// a sample file.
inline constexpr CommandField kBytes       {"bytes",   "bytes",         "", "BYTES",   FieldKind::Bytes,  {31, 0}, {{0, 0}}, 0, 0, "hexadecimal bytes, e.g. 0100ff7f (several words are joined)", 4096};
inline constexpr CommandField kSel0        {"value",   "value",         "", "VALUE",   FieldKind::Number, {1, 0},  {{0, 3}}, 1, 0, "the select field of DAC register 0x17"};
inline constexpr CommandField kSel1        {"value",   "value",         "", "VALUE",   FieldKind::Number, {5, 4},  {{0, 3}}, 1, 0, "the select field of DAC register 0x17"};
inline constexpr CommandField kSelect      {"select",  "select",        "", "SELECT",  FieldKind::Number, {3, 2},  {{0, 3}}, 1, 0, "the select value"};
// Bit 7 of the chip port's address byte asks for a read, so only 0..0x7F
// can be written or read.
inline constexpr CommandField kChipAddress {"address", "chip register", "", "ADDRESS", FieldKind::Number, {6, 0},  {{0, 0x7F}}, 1, 0, "the chip register; bit 7 of the port's address byte is its read flag"};
inline constexpr CommandField kChipData    {"data",    "data",          "", "DATA",    FieldKind::Number, {7, 0},  {{0, 0xFF}}, 1, 0, "the byte to write"};
inline constexpr CommandField kBank        {"bank",    "bank",          "", "BANK",    FieldKind::Number, {1, 0},  {{0, 3}}, 1, 0, "the bank b: chip registers 6b+2 .. 6b+7"};
inline constexpr CommandField kBankWord    {"word",    "word",          "", "WORD",    FieldKind::Number, {31, 0}, {{0, 0xFFFFFFFFu}}, 1, 0, "registers 6b+2 (low byte) .. 6b+5"};
inline constexpr CommandField kUpper6      {"upper6",  "upper6",  "--upper6",  "", FieldKind::Number, {7, 2}, {{0, 0x3F}}, 1, 0, "bits 7..2 of register 6b+6"};
inline constexpr CommandField kBit1        {"bit1",    "bit1",    "--bit1",    "", FieldKind::Number, {1, 1}, {{0, 1}}, 1, 0, "bit 1 of register 6b+6"};
inline constexpr CommandField kBit0        {"bit0",    "bit0",    "--bit0",    "", FieldKind::Number, {0, 0}, {{0, 1}}, 1, 0, "bit 0 of register 6b+6"};
inline constexpr CommandField kLastByte    {"last",    "last",    "--last",    "", FieldKind::Number, {7, 0}, {{0, 0xFF}}, 1, 0, "register 6b+7"};
inline constexpr CommandField kR0Bit5      {"r0bit5",  "r0 bit 5", "--r0bit5",  "", FieldKind::Number, {5, 5}, {{0, 1}}, 1, 0, "register 0, bit 5"};
// The driver clamps r0field: below 4 it sends 1, above 20 it sends 20. Not
// given, it is 1: what the driver would send for 0 as well.
inline constexpr CommandField kR0Field     {"r0field", "r0 field", "--r0field", "", FieldKind::Number, {4, 0}, {{1, 1}, {4, 20}}, 2, 1, "register 0, bits 4..0; the driver clamps any other value"};
inline constexpr CommandField kR1Bit7      {"r1bit7",  "r1 bit 7", "--r1bit7",  "", FieldKind::Number, {7, 7}, {{0, 1}}, 1, 0, "register 1, bit 7"};
inline constexpr CommandField kR1Bit6      {"r1bit6",  "r1 bit 6", "--r1bit6",  "", FieldKind::Number, {6, 6}, {{0, 1}}, 1, 0, "register 1, bit 6"};
inline constexpr CommandField kR1Bit3      {"r1bit3",  "r1 bit 3", "--r1bit3",  "", FieldKind::Number, {3, 3}, {{0, 1}}, 1, 0, "register 1, bit 3"};
inline constexpr CommandField kR1Bit2      {"r1bit2",  "r1 bit 2", "--r1bit2",  "", FieldKind::Number, {2, 2}, {{0, 1}}, 1, 0, "register 1, bit 2"};
inline constexpr CommandField kR1Field     {"r1field", "r1 field", "--r1field", "", FieldKind::Number, {1, 0}, {{0, 3}}, 1, 0, "register 1, bits 1..0"};

inline constexpr CommandField kLeadBitsIn[]   = {kLeadBits};
inline constexpr CommandField kWord16In[]     = {kWord16};
inline constexpr CommandField kSwitchIn[]     = {kSwitchOn};
inline constexpr CommandField kLeadFieldsIn[] = {kSelLow, kFlag6, kFlag7, kSelHigh, kFlag14};
inline constexpr CommandField kWriteIn[]      = {kBytes};
inline constexpr CommandField kChipWriteIn[]  = {kSelect, kChipAddress, kChipData};
inline constexpr CommandField kChipReadIn[]   = {kSelect, kChipAddress};
inline constexpr CommandField kSel0In[]       = {kSel0};
inline constexpr CommandField kSel1In[]       = {kSel1};
inline constexpr CommandField kChipBankIn[]   = {kSelect, kBank, kBankWord, kUpper6, kBit1, kBit0, kLastByte};
inline constexpr CommandField kChipControlIn[] = {kSelect, kR0Bit5, kR0Field, kR1Bit7, kR1Bit6, kR1Bit3, kR1Bit2, kR1Field};
// clang-format on

}  // namespace fields

// clang-format off
inline constexpr CommandRow kCatalogue[] = {
    // The base commands of every service. Only the availability query is
    // offered; the others are registered and answer what the driver says.
    {SVC_CMD_GETCAPS, "SVC_CMD_GETCAPS", "caps", "caps", true, false, Shape::Words, 8, {},
     "Ask the DAC service for its availability", Answer::Caps, "", ""},
    {SVC_CMD_BASE2, "SVC_CMD_BASE2", "base2", "", true, false, Shape::None, 0, {}, "Base command 2", Answer::Done, "", ""},
    {SVC_CMD_BASE3, "SVC_CMD_BASE3", "base3", "", true, false, Shape::None, 0, {}, "Base command 3", Answer::Done, "", ""},
    {SVC_CMD_GETBLOCK, "SVC_CMD_GETBLOCK", "base-block", "", true, false, Shape::Words, 4, {},
     "The DAC block number (base command 4)", Answer::Block, "", ""},
    // The DAC commands, in code order. Rows with the same words make one
    // command of the tool: without its fields it reads, with them it sets.
    {DACCMD_SET_LEAD, "DACCMD_SET_LEAD", "set-lead", "lead", false, true, Shape::Words, 4, fields::kLeadBitsIn,
     "Set the lead bits of the DAC block (bit 0) and the main block (bit 1)", Answer::SetWord, "", "1"},
    {DACCMD_GET_LEAD, "DACCMD_GET_LEAD", "get-lead", "lead", true, true, Shape::Words, 4, {},
     "Read the lead bits", Answer::Lead, "", ""},
    {DACCMD_SET_WORD16, "DACCMD_SET_WORD16", "set-word16", "word16", false, true, Shape::Words, 4, fields::kWord16In,
     "Set the 16-bit word in DAC register 0x10", Answer::SetWord, "", "0x1234"},
    {DACCMD_GET_WORD16, "DACCMD_GET_WORD16", "get-word16", "word16", true, true, Shape::Words, 4, {},
     "Read the 16-bit word in DAC register 0x10", Answer::Word16, "", ""},
    {DACCMD_SET_SWITCH, "DACCMD_SET_SWITCH", "set-switch", "switch", false, true, Shape::Words, 4, fields::kSwitchIn,
     "Turn the switch in DAC register 0x13 on or off", Answer::SetSwitch, "", "on"},
    {DACCMD_GET_SWITCH, "DACCMD_GET_SWITCH", "get-switch", "switch", true, true, Shape::Words, 4, {},
     "Read the switch in DAC register 0x13", Answer::Switch, "", ""},
    {DACCMD_SET_LEADFIELDS, "DACCMD_SET_LEADFIELDS", "set-leadfields", "leadfields", false, true, Shape::Words,
     sizeof(LeadFields), fields::kLeadFieldsIn,
     "Set the fields of register 5 of the leading block (a warning when no block leads); fields not given are set to 0",
     Answer::Done, "leadfields set", "--sel-low 5 --sel-high 3 --flag14 1"},
    {DACCMD_GET_LEADFIELDS, "DACCMD_GET_LEADFIELDS", "get-leadfields", "leadfields", true, true, Shape::Words,
     sizeof(LeadFields), {}, "Read the fields of register 5 of the leading block", Answer::LeadFields, "", ""},
    {DACCMD_PULSE_BIT1, "DACCMD_PULSE_BIT1", "pulse", "pulse", false, true, Shape::None, 0, {},
     "Pulse bit 1 of DAC register 0", Answer::Done, "pulsed bit 1", ""},
    {DACCMD_START, "DACCMD_START", "start", "start", false, true, Shape::None, 0, {}, "Set the run bit", Answer::Done,
     "started", ""},
    {DACCMD_STOP, "DACCMD_STOP", "stop", "stop", false, true, Shape::None, 0, {}, "Clear the run bits of both blocks",
     Answer::Done, "stopped", ""},
    {DACCMD_GET_STATUS, "DACCMD_GET_STATUS", "status", "status", true, true, Shape::Words, 4, {},
     "Read the DAC block's status register (D.0 direct)", Answer::Status, "", ""},
    {DACCMD_WRITE_DATA, "DACCMD_WRITE_DATA", "write", "write", false, true, Shape::Data, sizeof(DataWrite),
     fields::kWriteIn, "Write bytes to the DAC block's data register in one block write", Answer::Written, "",
     "00010000ffff0000"},
    {DACCMD_GET_BLOCK, "DACCMD_GET_BLOCK", "block", "block", true, true, Shape::Words, 4, {},
     "The DAC block number the service found", Answer::Block, "", ""},
    {DACCMD_CHIP_WRITE, "DACCMD_CHIP_WRITE", "chip-write", "chip write", false, true, Shape::Words, sizeof(ChipAccess),
     fields::kChipWriteIn, "Write one chip register", Answer::SetChip, "", "0 0x05 0x81"},
    {DACCMD_CHIP_READ, "DACCMD_CHIP_READ", "chip-read", "chip read", true, true, Shape::Words, sizeof(ChipAccess),
     fields::kChipReadIn, "Read one chip register back (select 3 reads as 2)", Answer::ChipRead, "", "0 0x05"},
    {DACCMD_STROBE, "DACCMD_STROBE", "strobe", "strobe", false, true, Shape::None, 0, {},
     "Pulse bit 8 of DAC register 0x17", Answer::Done, "strobed", ""},
    {DACCMD_RESET, "DACCMD_RESET", "reset", "reset", false, true, Shape::None, 0, {},
     "Pulse the DAC block's reset bit", Answer::Done, "reset", ""},
    {DACCMD_SET_SEL0, "DACCMD_SET_SEL0", "sel0", "sel0", false, true, Shape::Words, 4, fields::kSel0In,
     "Set the select field in bits 1..0 of DAC register 0x17", Answer::SetWord, "", "2"},
    {DACCMD_SET_SEL1, "DACCMD_SET_SEL1", "sel1", "sel1", false, true, Shape::Words, 4, fields::kSel1In,
     "Set the select field in bits 5..4 of DAC register 0x17", Answer::SetWord, "", "2"},
    {DACCMD_CHIP_SET_BANK, "DACCMD_CHIP_SET_BANK", "chip-bank", "chip bank", false, true, Shape::Words,
     sizeof(ChipBank), fields::kChipBankIn, "Program one bank of six chip registers, 6b+2 .. 6b+7", Answer::SetBank,
     "", "0 1 0x44332211 --upper6 5 --bit0 1 --last 0x66"},
    {DACCMD_CHIP_SET_CONTROL, "DACCMD_CHIP_SET_CONTROL", "chip-control", "chip control", false, true, Shape::Words,
     sizeof(ChipControl), fields::kChipControlIn, "Program chip registers 0 and 1", Answer::Done,
     "chip control registers set", "0 --r0field 12 --r1bit7 1 --r1field 2"},
    {DACCMD_PULSE_WAIT, "DACCMD_PULSE_WAIT", "pulse-wait", "pulse-wait", false, true, Shape::None, 0, {},
     "Pulse block 0 register 9 and wait until status bit 12 clears", Answer::Done,
     "pulse done, status bit 12 clear", ""},
};
// clang-format on

// CommandGroup: a first word that leads to several commands ("chip write",
// "chip read", ...), and what it says of them.
struct CommandGroup {
  std::string_view word;
  std::string_view help;
};
inline constexpr CommandGroup kGroups[] = {
    {"chip", "Program the converter chip through the chip port"},
};

// The most words an argument block of the catalogue holds.
inline constexpr std::size_t kMaxBlockWords = 8;

// FindRow: the row of `code`, or null.
const CommandRow* FindRow(std::uint32_t code);
// FindRowById: the row whose id is `id`, or null.
const CommandRow* FindRowById(std::string_view id);

// The values a field takes: "0..3 (2 bits)", "1 or 4..20", "0..0x7F".
std::string RangeText(const CommandField& field);
// The help of an option that sets `field`: its help and its range.
std::string FieldHelp(const CommandField& field);
// Whether `value` reaches the field unchanged; false with
// "VALUE is out of range for HELP: RANGE".
bool CheckField(const CommandField& field, std::uint64_t value, std::string* error);

}  // namespace host

#endif  // HOST_COMMAND_CATALOGUE_H
