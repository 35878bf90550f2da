/*
 * Builds JSON snapshots of an emulated board, holding no state of its own between calls except one
 * constant field table. For registers, BlocksJson lays out tables of names, offsets and bit
 * ranges; Block checks that the block index exists and then has Register read each entry and cut
 * its value into fields. The chip, sink and sample functions take their numbers straight from the
 * board's accessors, the sample words being decoded by the FIFO width in the board's
 * configuration.
 */
#include "tools/panel/panel_state.h"

#include <string>
#include <vector>

#include "tools/samples.h"

namespace dacout::panel {
namespace {

// One named bit range of a register. Both ends are inclusive and high must not be below low, since
// the width is computed unsigned as high - low + 1.
struct FieldSpec {
  const char* name;
  unsigned high;  // bits high..low
  unsigned low;
};

// One register to show. `direct` picks the board accessor used to read it, and an empty `fields`
// list shows the raw value alone.
struct RegSpec {
  const char* name;
  std::uint32_t reg;
  bool direct;
  std::vector<FieldSpec> fields;
};

std::string BitsText(unsigned high, unsigned low) {
  return high == low ? std::to_string(low) : std::to_string(high) + ".." + std::to_string(low);
}

Json Register(const emu::Board& board, std::int32_t block, const std::string& prefix,
              const RegSpec& command) {
  // The register is read once and every field is cut from that one value, so the fields agree with
  // the raw value beside them.
  const std::uint32_t value =
      command.direct ? board.Direct(block, command.reg) : board.Indirect(block, command.reg);
  Json fields = Json::array();
  for (const FieldSpec& field : command.fields) {
    const unsigned width = field.high - field.low + 1;
    // Shifting a 32-bit one by 32 is undefined in C++, so a full-width field takes a literal mask.
    // For sel-high, bits 12..8, the width is 5 and the mask 0x1F: a value of 0x1234 gives (0x1234
    // >> 8) & 0x1F = 0x12, reported as 18.
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    fields.push_back({{"name", field.name},
                      {"bits", BitsText(field.high, field.low)},
                      {"value", (value >> field.low) & mask}});
  }
  return {{"reg", prefix + "." + Hex(command.reg) + (command.direct ? " (direct)" : "")},
          {"name", command.name},
          {"value", value},
          {"fields", fields}};
}

Json Block(const emu::Board& board, std::int32_t block, const std::string& prefix,
           const std::vector<RegSpec>& specs) {
  Json json = {{"block", block}};
  // An index outside the board's blocks is reported as not fitted with an empty register list, so
  // a reader of the JSON finds the same keys either way and no register is read.
  if (block < 0 || block >= REG_BLOCK_COUNT) {
    json["registers"] = Json::array();
    json["fitted"] = false;
    return json;
  }
  json["fitted"] = true;
  Json registers = Json::array();
  for (const RegSpec& command : specs) registers.push_back(Register(board, block, prefix, command));
  json["registers"] = registers;
  return json;
}

// Shared by the tables of the DAC and main blocks, which both show register 0x5 with this layout.
// Bits 5 and 13 belong to no field and show up only in the raw value.
const std::vector<FieldSpec>& LeadFieldSpecs() {
  static const std::vector<FieldSpec> fields = {
      {"sel-low", 4, 0}, {"flag6", 6, 6}, {"flag7", 7, 7}, {"sel-high", 12, 8}, {"flag14", 14, 14}};
  return fields;
}

}  // namespace

Json BlocksJson(const emu::Board& board) {
  const emu::BoardConfig& config = board.Config();
  const std::vector<RegSpec> dac = {
      {"control", 0x0, false, {{"reset", 0, 0}, {"pulse", 1, 1}, {"lead", 4, 4}, {"run", 5, 5}}},
      {"status", emu::kStatusReg, true, {{"busy", 12, 12}}},
      {"lead fields", 0x5, false, LeadFieldSpecs()},
      {"chip select", 0xB, false, {{"select", 3, 2}}},
      {"word16", 0x10, false, {{"word16", 15, 0}}},
      {"switch", 0x13, false, {{"on", 0, 0}}},
      {"select bits", 0x17, false, {{"sel0", 1, 0}, {"sel1", 5, 4}, {"strobe", 8, 8}}},
      {"identifier", REG_BLOCK_ID, false, {}},
      {"FIFO depth", REG_FIFO_DEPTH, false, {}},
      {"FIFO width", REG_FIFO_WIDTH, false, {}},
      {"chip read-back", emu::kChipReadBackReg, false, {{"data", 15, 8}}},
      {"chip command", emu::kChipCommandReg, false, {{"address", 15, 8}, {"data", 7, 0}}},
  };
  const std::vector<RegSpec> main = {
      {"control", 0x0, false, {{"lead", 4, 4}, {"run", 5, 5}, {"bit6", 6, 6}}},
      {"register 3", 0x3, false, {}},
      {"register 4", 0x4, false, {}},
      {"lead fields", 0x5, false, LeadFieldSpecs()},
      {"identifier", REG_BLOCK_ID, false, {}},
  };
  // This block's prefix is its own number rather than a letter, so its register text starts with
  // that number and a dot.
  const std::vector<RegSpec> block0 = {{"pulse register", emu::kPulseReg, false, {{"pulse", 0, 0}}}};
  return {{"dac", Block(board, config.dacBlock, "D", dac)},
          {"main", Block(board, config.mainBlock, "M", main)},
          {"block0", Block(board, emu::kPulseBlock, std::to_string(emu::kPulseBlock), block0)}};
}

Json ChipJson(const emu::Board& board) {
  Json chip = Json::array();
  // The position in the array is the chip address, so the order of this loop is part of the
  // result.
  for (std::uint32_t address = 0; address < emu::kChipRegisters; ++address)
    chip.push_back(board.Chip(address));
  return chip;
}

Json SinkJson(const emu::Board& board) {
  return {{"writes", board.SampleWrites()},
          {"delivered", board.SampleBytesDelivered()},
          {"kept", board.SampleBytesKept()},
          {"bound", board.Config().sampleBound},
          {"busyPolls", board.BusyRemaining()}};
}

Json SamplesJson(const emu::Board& board) {
  const std::uint32_t bits = board.Config().fifoWidthBits;
  Json json = {
      {"widthBits", bits}, {"delivered", board.SampleBytesDelivered()}, {"writes", board.SampleWrites()}};
  // An unsupported width returns before the shift and the decoding below. The counts stay in the
  // result, but `fullScale` is absent and `note` says why.
  if (!WordWidthSupported(bits)) {
    json["words"] = Json::array();
    json["note"] = "FIFO words of " + std::to_string(bits) + " bits cannot be drawn";
    return json;
  }
  // Full scale of a signed word; 64-bit words are shown as the page's
  // numbers can hold them.
  const double full =
      bits >= 64 ? 9223372036854775807.0 : static_cast<double>((std::uint64_t{1} << (bits - 1)) - 1);
  // At 16 bits this is 2^15 - 1 = 32767, the largest positive word.
  json["fullScale"] = full;
  json["words"] = DecodeWords(board.Samples(), bits);
  return json;
}

}  // namespace dacout::panel
