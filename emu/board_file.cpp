/*
 * Turns the text of a board description into a BoardDescription and writes its presets into a
 * Board. ParseBoardDescription cuts the text into lines and passes each key and value to
 * ApplySetting, which stores a plain setting in the config or appends a preset or fault to its
 * list. Problems travel back as message strings, with "" for success, and gain their origin and
 * line number only at the top. ApplyPresets is a separate step that the caller runs once a board
 * exists.
 */
#include "emu/board_file.h"

#include <cstdio>
#include <sstream>

#include "text/number_text.h"
#include "text/text_lines.h"

namespace emu {
namespace {

using host::Shown;
using host::Trim;

// Splits at runs of whitespace, so blank or empty text gives an empty vector. Callers check the
// word count before they index.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// -1 stands for "none", and only where allowNone permits it; otherwise the word goes to
// ParseUnsigned and is refused like other bad text.
bool ParseBlock(const std::string& text, bool allowNone, std::int32_t* block) {
  if (allowNone && text == "none") {
    *block = -1;
    return true;
  }
  std::uint64_t value = 0;
  if (!ParseUnsigned(text, REG_BLOCK_COUNT - 1, &value)) return false;
  *block = static_cast<std::int32_t>(value);
  return true;
}

// ParseAddress: "block.register" with the register below `registers`.
bool ParseAddress(const std::string& text, std::uint32_t registers, std::int32_t* block, std::uint32_t* reg) {
  // Splits at the first dot: "3.0x120" gives block 3 and register 0x120.
  const auto dot = text.find('.');
  if (dot == std::string::npos) return false;
  std::uint64_t number = 0;
  // Stores *block before the register part is checked, so after a false answer the outputs may be
  // half set and must be dropped.
  if (!ParseBlock(text.substr(0, dot), false, block)) return false;
  if (!ParseUnsigned(text.substr(dot + 1), registers - 1, &number)) return false;
  *reg = static_cast<std::uint32_t>(number);
  return true;
}

// Stores -1 for "any", the value FormatFault turns back into that word.
bool ParseOperation(const std::string& text, std::int32_t* op) {
  if (text == "any") {
    *op = -1;
    return true;
  }
  std::uint32_t named = 0;
  if (!OperationFromName(text, &named)) return false;
  *op = static_cast<std::int32_t>(named);
  return true;
}

// The names ParseOperation takes, for a message: "read, read-direct, ..., any".
std::string OperationNames() {
  std::string names;
  for (const NamedOperation& named : kNamedOperations) names += std::string(named.name) + ", ";
  return names + "any";
}

std::string Hex(std::uint32_t value) {
  // The longest text is "0x" with eight digits and the terminator, 11 characters, so it fits.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// ApplySetting: one "key = value" line; answers "" or what is wrong.
std::string ApplySetting(const std::string& key, const std::string& value, BoardDescription* description) {
  BoardConfig& config = description->config;
  std::uint32_t number = 0;
  const std::vector<std::string> words = Words(value);
  // Values are checked before anything is stored, so a refused line leaves the description as it
  // was. A repeated single-value key overwrites the earlier one, while register, direct, chip and
  // fault lines add up.
  if (key == "main-block" || key == "dac-block") {
    std::int32_t block = 0;
    if (words.size() != 1 || !ParseBlock(words[0], true, &block)) {
      return "'" + key + "' wants a block number 0..15 or none, not '" + Shown(value) + "'";
    }
    (key == "main-block" ? config.mainBlock : config.dacBlock) = block;
    return "";
  }
  if (key == "fifo-depth" || key == "fifo-width" || key == "pid" || key == "sample-bound") {
    if (words.size() != 1 || !ParseU32(words[0], &number)) {
      return "'" + key + "' wants a number, not '" + Shown(value) + "'";
    }
    if (key == "fifo-depth") config.fifoDepth = number;
    if (key == "fifo-width") config.fifoWidthBits = number;
    if (key == "pid") config.pid = number;
    if (key == "sample-bound") config.sampleBound = number;
    return "";
  }
  if (key == "busy-polls") {
    if (words.size() == 1 && words[0] == "forever") {
      config.busyPolls = kBusyForever;
      return "";
    }
    // The number equal to kBusyForever is refused, since once stored it could not be told from the
    // word "forever".
    if (words.size() != 1 || !ParseU32(words[0], &number) || number == kBusyForever) {
      return "'busy-polls' wants a number or forever, not '" + Shown(value) + "'";
    }
    config.busyPolls = number;
    return "";
  }
  if (key == "shared") {
    if (words.size() != 1) return "'shared' wants one name, not '" + Shown(value) + "'";
    description->sharedName = words[0];
    return "";
  }
  if (key == "register" || key == "direct") {
    RegisterPreset preset;
    preset.space = key == "register" ? RegisterPreset::Space::Indirect : RegisterPreset::Space::Direct;
    // The two spaces differ in size, so the same register number may be valid for one key and
    // refused for the other.
    const std::uint32_t registers = key == "register" ? kIndirectCount : kDirectCount;
    if (words.size() != 2 || !ParseAddress(words[0], registers, &preset.block, &preset.reg) ||
        !ParseU32(words[1], &preset.value)) {
      return "'" + key + "' wants 'block.register value' (register below " + Hex(registers) + "), not '" +
             Shown(value) + "'";
    }
    description->presets.push_back(preset);
    return "";
  }
  if (key == "chip") {
    RegisterPreset preset;
    preset.space = RegisterPreset::Space::Chip;
    std::uint64_t address = 0;
    std::uint64_t byte = 0;
    if (words.size() != 2 || !ParseUnsigned(words[0], kChipRegisters - 1, &address) ||
        !ParseUnsigned(words[1], 0xFF, &byte)) {
      return "'chip' wants 'address value' (address 0..0xFF, value 0..0xFF), not '" + Shown(value) + "'";
    }
    preset.reg = static_cast<std::uint32_t>(address);
    preset.value = static_cast<std::uint32_t>(byte);
    description->presets.push_back(preset);
    return "";
  }
  if (key == "fault") {
    Fault fault;
    std::string problem;
    // Passes the whole value on, because ParseFault splits it into words itself and words its own
    // messages.
    if (!ParseFault(value, &fault, &problem)) return problem;
    description->faults.push_back(fault);
    return "";
  }
  return "unknown key '" + Shown(key) + "'";
}

}  // namespace

// Checks the words from left to right and reports the first that does not fit. Five words make an
// unlimited fault form, seven add "times N".
bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  const std::vector<std::string> words = Words(text);
  const std::string usage =
      "a fault is 'OP BLOCK REG fail RESULT|answer WORD [times N]', not '" + Shown(Trim(text)) + "'";
  if (words.size() != 5 && words.size() != 7) {
    *error = usage;
    return false;
  }
  // Collected in a local, so *fault is written only when the whole text is good.
  Fault parsed;
  std::uint32_t number = 0;
  if (!ParseOperation(words[0], &parsed.op)) {
    *error = "unknown operation '" + Shown(words[0]) + "' (" + OperationNames() + ")";
    return false;
  }
  // For "any" nothing is stored: block, and reg below, keep the value a new Fault starts with.
  if (words[1] != "any" && !ParseBlock(words[1], false, &parsed.block)) {
    *error = "bad block '" + Shown(words[1]) + "' (0..15 or any)";
    return false;
  }
  if (words[2] != "any") {
    if (!ParseU32(words[2], &number)) {
      *error = "bad register '" + Shown(words[2]) + "'";
      return false;
    }
    parsed.reg = number;
  }
  if ((words[3] != "fail" && words[3] != "answer") || !ParseU32(words[4], &number)) {
    *error = usage;
    return false;
  }
  // Saved here because `number` is used again for the count. The cast keeps the 32 bits:
  // 0xC00E0005 is held as -1072824315, and FormatFault casts it back to print the same hex.
  parsed.result = static_cast<std::int32_t>(number);
  parsed.perform = words[3] == "answer";
  if (number == 0) {
    *error = "a fault must answer something other than 0";
    return false;
  }
  if (words.size() == 7) {
    // The upper limit keeps N within the signed `remaining`, where FormatFault reads a negative
    // value as no limit.
    if (words[5] != "times" || !ParseU32(words[6], &number) || number == 0 || number > 0x7FFFFFFFu) {
      *error = usage;
      return false;
    }
    parsed.remaining = static_cast<std::int32_t>(number);
  }
  *fault = parsed;
  return true;
}

// Writes the words in the order ParseFault reads them. Numbers come out without leading zeros, so
// a result given as 0x00030000 prints as 0x30000.
std::string FormatFault(const Fault& fault) {
  std::string text = fault.op == -1 ? "any" : OperationName(static_cast<std::uint32_t>(fault.op));
  text += fault.block == -1 ? " any" : " " + std::to_string(fault.block);
  text += fault.reg == -1 ? " any" : " " + Hex(static_cast<std::uint32_t>(fault.reg));
  text += fault.perform ? " answer " : " fail ";
  text += Hex(static_cast<std::uint32_t>(fault.result));
  if (fault.remaining >= 0) text += " times " + std::to_string(fault.remaining);
  return text;
}

bool ParseBoardDescription(const std::string& text, const std::string& origin, BoardDescription* description,
                           std::string* error) {
  // Works on a copy that replaces *description only after the last line, so an error halfway
  // discards the settings already read.
  BoardDescription parsed = *description;
  for (const host::TextLine& line : host::SplitLines(text, host::Comments::Hash)) {
    // Only the first '=' separates; later ones stay in the value. An empty value still reaches
    // ApplySetting, where the word counts refuse it.
    const auto equals = line.text.find('=');
    std::string problem;
    if (equals == std::string::npos) {
      problem = "expected 'key = value', found '" + Shown(line.text) + "'";
    } else {
      const std::string key = Trim(std::string_view(line.text).substr(0, equals));
      const std::string value = Trim(std::string_view(line.text).substr(equals + 1));
      problem = key.empty() ? "missing key before '='" : ApplySetting(key, value, &parsed);
    }
    if (!problem.empty()) {
      *error = host::At(origin, line.number, problem);
      return false;
    }
  }
  *description = parsed;
  return true;
}

// Runs in list order, which is the order of the lines in the text, so presets that depend on order
// must be listed that way.
void ApplyPresets(Board& board, const std::vector<RegisterPreset>& presets) {
  for (const RegisterPreset& preset : presets) {
    switch (preset.space) {
      case RegisterPreset::Space::Indirect: board.SetIndirect(preset.block, preset.reg, preset.value); break;
      case RegisterPreset::Space::Direct: board.SetDirect(preset.block, preset.reg, preset.value); break;
      case RegisterPreset::Space::Chip:
        // A chip preset has no use for `block`. The cast loses nothing for parsed presets, which
        // ApplySetting limits to 0xFF; a larger value set by other code would keep only its low 8
        // bits.
        board.SetChip(preset.reg, static_cast<std::uint8_t>(preset.value));
        break;
    }
  }
}

}  // namespace emu
