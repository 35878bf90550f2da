// CDacoutSrv: the commands on the DAC and main blocks.
//
// The command table binds each code to its operation here; the handler it
// binds (CDacoutSrv::Handle) checks and casts the argument block.
#include "mdacout/dacout_srv.h"
#include "mdacout/reg_sequence.h"

namespace sidedrv {
namespace {

// The register map as the driver spells it. These constants stay the
// driver's own on purpose: the emulator names the same registers apart
// (emu/board.h), so that a wrong value here shows up as a wrong trace
// instead of being wrong on both sides at once.
constexpr std::uint32_t kResetBit = 1u << 0;
constexpr std::uint32_t kPulseBit = 1u << 1;
constexpr std::uint32_t kLeadBit = 1u << 4;
constexpr std::uint32_t kRunBit = 1u << 5;
constexpr std::uint32_t kMainBit6 = 1u << 6;
constexpr std::uint32_t kStrobeBit = 1u << 8;
constexpr std::uint32_t kBusyBit = 1u << 12;

constexpr std::uint32_t kRegControl = 0;
constexpr std::uint32_t kRegLeadFields = 5;
constexpr std::uint32_t kRegMainLeadSetup = 3;
constexpr std::uint32_t kRegMainLeadEnable = 4;
constexpr std::uint32_t kRegWord16 = 0x10;
constexpr std::uint32_t kRegSwitch = 0x13;
constexpr std::uint32_t kRegSelect = 0x17;
constexpr std::uint32_t kRegPulseWait = 9;
constexpr std::uint32_t kDirectStatus = 0;
constexpr std::uint32_t kDirectData = 1;
constexpr std::uint32_t kSwitchOn = 0x81;

// Bit: `value` with bit `mask` set when `on`, cleared otherwise.
constexpr std::uint32_t Bit(std::uint32_t value, std::uint32_t mask, bool on) {
  return on ? (value | mask) : (value & ~mask);
}

// Reads `reg`, writes it with `bit` set and the bits of `cleared` clear,
// pauses, writes it again with `bit` clear as well, and pauses.
void Pulse(RegSequence& seq, std::uint32_t reg, std::uint32_t bit, std::uint32_t cleared = 0) {
  seq.Read(reg);
  seq.Write(reg, (seq.Value() | bit) & ~cleared);
  RegSequence::Pause();
  seq.Write(reg, seq.Value() & ~bit);
  RegSequence::Pause();
}

}  // namespace

StatusCode CDacoutSrv::SetLead(CModule* routingModule, std::uint32_t lead) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Read(kRegControl);
  seq.Write(kRegControl, Bit(seq.Value(), kLeadBit, (lead & 1u) != 0));
  seq.On(mainBlock).Read(kRegControl);
  seq.Write(kRegControl, Bit(seq.Value(), kLeadBit, (lead & 2u) != 0));
  if ((seq.Value() & kLeadBit) != 0) {
    // The main block is made to lead.
    seq.Write(kRegControl, seq.Value() & ~kMainBit6);
    seq.Write(kRegMainLeadSetup, 0x800C);
    seq.Write(kRegMainLeadEnable, 1);
  }
  return seq.Result();
}

StatusCode CDacoutSrv::GetLead(CModule* routingModule, std::uint32_t* lead) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  std::uint32_t bits = (seq.Read(kRegControl) & kLeadBit) != 0 ? 1u : 0u;
  if ((seq.On(mainBlock).Read(kRegControl) & kLeadBit) != 0) bits |= 2u;
  if (seq.AllAnswered()) *lead = bits;
  return seq.Result();
}

StatusCode CDacoutSrv::SetWord16(CModule* routingModule, std::uint32_t value) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Read(kRegWord16);
  seq.Write(kRegWord16, WithField(seq.Value(), 0xFFFFu, value));
  return seq.Result();
}

StatusCode CDacoutSrv::GetWord16(CModule* routingModule, std::uint32_t* value) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  const std::uint32_t word = seq.Read(kRegWord16) & 0xFFFFu;
  if (seq.AllAnswered()) *value = word;
  return seq.Result();
}

StatusCode CDacoutSrv::SetSwitch(CModule* routingModule, std::uint32_t value) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Write(kRegSwitch, value != 0 ? kSwitchOn : 0u);
  return seq.Result();
}

StatusCode CDacoutSrv::GetSwitch(CModule* routingModule, std::uint32_t* value) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  const std::uint32_t on = (seq.Read(kRegSwitch) & 1u) != 0 ? 1u : 0u;
  if (seq.AllAnswered()) *value = on;
  return seq.Result();
}

namespace {

// ReadLeadFieldsRegister finds the leading block afresh (the DAC block if
// its lead bit is set, else the main block if its lead bit is set) and reads
// its register 5; false when neither leads.
bool ReadLeadFieldsRegister(RegSequence& seq, std::int32_t mainBlock) {
  if ((seq.Read(kRegControl) & kLeadBit) == 0) {
    if ((seq.On(mainBlock).Read(kRegControl) & kLeadBit) == 0) return false;
  }
  seq.Read(kRegLeadFields);
  return true;
}

}  // namespace

StatusCode CDacoutSrv::SetLeadFields(CModule* routingModule, LeadFields* fields) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  if (!ReadLeadFieldsRegister(seq, mainBlock)) return seq.Result(WARN_NOT_READY);
  std::uint32_t value = seq.Value();
  value = WithField(value, 0x1Fu, fields->selLow);
  value = WithField(value, 0x1Fu << 8, fields->selHigh << 8);
  value = Bit(value, 1u << 6, (fields->flag6 & 1u) != 0);
  value = Bit(value, 1u << 14, (fields->flag14 & 1u) != 0);
  value = Bit(value, 1u << 7, (fields->flag7 & 1u) != 0);
  seq.Write(kRegLeadFields, value);
  return seq.Result();
}

StatusCode CDacoutSrv::GetLeadFields(CModule* routingModule, LeadFields* fields) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  if (!ReadLeadFieldsRegister(seq, mainBlock)) return seq.Result(WARN_NOT_READY);
  if (!seq.AllAnswered()) return seq.Result();
  const std::uint32_t value = seq.Value();
  fields->selLow = value & 0x1Fu;
  fields->selHigh = (value >> 8) & 0x1Fu;
  fields->flag6 = (value >> 6) & 1u;
  fields->flag14 = (value >> 14) & 1u;
  fields->flag7 = (value >> 7) & 1u;
  return seq.Result();
}

StatusCode CDacoutSrv::PulseBit1(CModule* routingModule) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  Pulse(seq, kRegControl, kPulseBit, kResetBit);
  return seq.Result();
}

StatusCode CDacoutSrv::Start(CModule* routingModule) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Read(kRegControl);
  seq.Write(kRegControl, seq.Value() | kRunBit);
  if ((seq.Value() & kLeadBit) != 0) return seq.Result();
  if ((seq.On(mainBlock).Read(kRegControl) & kLeadBit) != 0) {
    seq.Write(kRegControl, seq.Value() | kRunBit);
  }
  return seq.Result();
}

StatusCode CDacoutSrv::Stop(CModule* routingModule) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Read(kRegControl);
  seq.Write(kRegControl, seq.Value() & ~kRunBit);
  seq.On(mainBlock).Read(kRegControl);
  seq.Write(kRegControl, seq.Value() & ~kRunBit);
  return seq.Result();
}

StatusCode CDacoutSrv::GetStatus(CModule* routingModule, std::uint32_t* status) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  const std::uint32_t word = seq.ReadDirect(kDirectStatus);
  if (seq.AllAnswered()) *status = word;
  return seq.Result();
}

StatusCode CDacoutSrv::WriteData(CModule* routingModule, const DataWrite* write) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.WriteBlock(kDirectData, write->data, write->size);
  return seq.Result();
}

StatusCode CDacoutSrv::Strobe(CModule* routingModule) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  Pulse(seq, kRegSelect, kStrobeBit);
  return seq.Result();
}

StatusCode CDacoutSrv::ResetBlock(CModule* routingModule) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  Pulse(seq, kRegControl, kResetBit);
  return seq.Result();
}

StatusCode CDacoutSrv::SetSel0(CModule* routingModule, std::uint32_t value) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Read(kRegSelect);
  seq.Write(kRegSelect, WithField(seq.Value(), 0x3u, value));
  RegSequence::Pause();
  return seq.Result();
}

StatusCode CDacoutSrv::SetSel1(CModule* routingModule, std::uint32_t value) {
  RegSequence seq(routingModule, serviceIndex, dacBlock);
  seq.Read(kRegSelect);
  seq.Write(kRegSelect, WithField(seq.Value(), 0x30u, (value & 3u) << 4));
  RegSequence::Pause();
  return seq.Result();
}

StatusCode CDacoutSrv::PulseWait(CModule* routingModule) {
  RegSequence seq(routingModule, serviceIndex, 0);
  seq.Read(kRegPulseWait);
  seq.Write(kRegPulseWait, seq.Value() | 1u);
  seq.Write(kRegPulseWait, seq.Value() & ~1u);
  // The status is polled without pauses, but not for ever: a board whose
  // busy bit never clears would hold the service mutex of every process.
  // Nothing is written after the bound runs out. A failed request counts
  // before the timeout: a status read the base module failed says nothing
  // of the busy bit.
  seq.On(dacBlock);
  const std::uint64_t deadline =
      platform::MonotonicMilliseconds() + static_cast<std::uint64_t>(pulseWaitBoundMs);
  while ((seq.ReadDirect(kDirectStatus) & kBusyBit) != 0) {
    if (platform::MonotonicMilliseconds() >= deadline) return seq.Result(ERR_WAIT_TIMEOUT);
  }
  return seq.Result();
}

}  // namespace sidedrv
