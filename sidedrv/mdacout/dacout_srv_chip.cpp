// CDacoutSrv: programming the converter chip through the chip port.
//
//   D.11     select: bits 3..2 the select value, other bits as read
//   D.0x202  command word: bits 15..8 chip register address (bit 15 = read),
//            bits 7..0 the data byte
//   D.0x201  read-back: bits 15..8 the byte the chip returned
//
// Chip banks: bank b (0..3) is chip registers 6b+2 .. 6b+7.
#include "mdacout/dacout_srv.h"
#include "mdacout/reg_sequence.h"

namespace sidedrv {
namespace {

// The driver's own names for the chip port, kept apart from the
// emulator's as the command registers are (dacout_srv_cmds.cpp).
constexpr std::uint32_t kRegChipSelect = 11;
constexpr std::uint32_t kRegChipCommand = 0x202;
constexpr std::uint32_t kRegChipReadBack = 0x201;
constexpr std::uint32_t kChipReadFlag = 0x80;
constexpr std::uint32_t kBankRegisters = 6;

// SelectChip: read D.11, write it with bits 3..2 := select, pause. The
// record then holds the value written, whose upper half the next command
// word keeps.
void SelectChip(RegSequence& seq, std::uint32_t select) {
  seq.Read(kRegChipSelect);
  seq.Write(kRegChipSelect, WithField(seq.Value(), 0xCu, (select & 3u) << 2));
  RegSequence::Pause();
}

std::uint32_t CommandWord(std::uint32_t upper, std::uint32_t address, std::uint32_t data) {
  return (upper & 0xFFFF0000u) | ((address & 0xFFu) << 8) | (data & 0xFFu);
}

// ClampControlField: below 4 becomes 1, above 20 becomes 20 (unsigned).
std::uint32_t ClampControlField(std::uint32_t field) {
  if (field < 4) return 1;
  return field > 20 ? 20 : field;
}

}  // namespace

StatusCode CDacoutSrv::ChipWrite(CModule* routingModule, ChipAccess* access) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  SelectChip(seq, access->select);
  seq.Write(kRegChipCommand, CommandWord(seq.Value(), access->address, access->data));
  RegSequence::Pause();
  return seq.Result();
}

StatusCode CDacoutSrv::ChipRead(CModule* routingModule, ChipAccess* access) {
  std::uint32_t select = access->select & 3u;
  if (select == 3) select = 2;  // a read never selects with 3
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  SelectChip(seq, select);
  seq.Write(kRegChipCommand, CommandWord(seq.Value(), access->address | kChipReadFlag, 0));
  const std::uint32_t byte = (seq.Read(kRegChipReadBack) >> 8) & 0xFFu;
  // A byte from a failed select, command or read-back is no chip register.
  if (seq.AllAnswered()) access->data = byte;
  return seq.Result();
}

StatusCode CDacoutSrv::ChipSetBank(CModule* routingModule, ChipBank* bank) {
  const std::uint32_t first = kBankRegisters * (bank->bank & 3u) + 2;
  const std::uint32_t bytes[kBankRegisters] = {
      bank->word & 0xFFu,
      (bank->word >> 8) & 0xFFu,
      (bank->word >> 16) & 0xFFu,
      (bank->word >> 24) & 0xFFu,
      ((bank->upper6 & 0x3Fu) << 2) | ((bank->bit1 & 1u) << 1) | (bank->bit0 & 1u),
      bank->lastByte & 0xFFu,
  };
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  SelectChip(seq, bank->select);
  for (std::uint32_t i = 0; i < kBankRegisters; ++i) {
    seq.Write(kRegChipCommand, CommandWord(0, first + i, bytes[i]));
  }
  return seq.Result();
}

StatusCode CDacoutSrv::ChipSetControl(CModule* routingModule, ChipControl* control) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  SelectChip(seq, control->select);
  // Chip register 0 always gets bit 7 set and bit 6 clear; register 1
  // always gets bits 5 and 4 clear.
  const std::uint32_t reg0 = 0x80u | ((control->r0bit5 & 1u) << 5) | ClampControlField(control->r0field);
  const std::uint32_t reg1 = ((control->r1bit7 & 1u) << 7) | ((control->r1bit6 & 1u) << 6) |
                             ((control->r1bit3 & 1u) << 3) | ((control->r1bit2 & 1u) << 2) |
                             (control->r1field & 3u);
  seq.Write(kRegChipCommand, CommandWord(0, 0, reg0));
  seq.Write(kRegChipCommand, CommandWord(0, 1, reg1));
  return seq.Result();
}

}  // namespace sidedrv
