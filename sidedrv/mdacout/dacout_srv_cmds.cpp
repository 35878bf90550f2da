// CDacoutSrv: the commands on the DAC and main blocks.
//
// A command that reads or writes its argument block answers
// ERR_NULL_POINTER for a null block before it touches any register.
#include <chrono>

#include "dacout_srv.h"
#include "reg_sequence.h"

namespace sidedrv {
namespace {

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

std::uint32_t* Words(void* args) { return static_cast<std::uint32_t*>(args); }

// Bit: `value` with bit `mask` set when `on`, cleared otherwise.
constexpr std::uint32_t Bit(std::uint32_t value, std::uint32_t mask, bool on) {
  return on ? (value | mask) : (value & ~mask);
}

}  // namespace

StatusCode CDacoutSrv::HandleLead(CModule* m, SideReplyPair*, std::uint32_t code, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  std::uint32_t* word = Words(args);
  RegSequence seq(m, serviceIndex, dacBlock);
  if (code == DACCMD_SET_LEAD) {
    const std::uint32_t input = word[0];
    seq.Read(kRegControl);
    seq.Write(kRegControl, Bit(seq.Value(), kLeadBit, (input & 1u) != 0));
    seq.On(mainBlock).Read(kRegControl);
    seq.Write(kRegControl, Bit(seq.Value(), kLeadBit, (input & 2u) != 0));
    if ((seq.Value() & kLeadBit) != 0) {
      // The main block is made to lead.
      seq.Write(kRegControl, seq.Value() & ~kMainBit6);
      seq.Write(kRegMainLeadSetup, 0x800C);
      seq.Write(kRegMainLeadEnable, 1);
    }
    return SIDE_OK;
  }
  std::uint32_t lead = (seq.Read(kRegControl) & kLeadBit) != 0 ? 1u : 0u;
  if ((seq.On(mainBlock).Read(kRegControl) & kLeadBit) != 0) lead |= 2u;
  word[0] = lead;
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleWord16(CModule* m, SideReplyPair*, std::uint32_t code, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  if (code == DACCMD_SET_WORD16) return SetWord16(m, Words(args)[0]);
  std::uint32_t value = 0;
  const StatusCode status = GetWord16(m, &value);
  Words(args)[0] = value;
  return status;
}

StatusCode CDacoutSrv::SetWord16(CModule* m, std::uint32_t value) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Read(kRegWord16);
  seq.Write(kRegWord16, WithField(seq.Value(), 0xFFFFu, value));
  return SIDE_OK;
}

StatusCode CDacoutSrv::GetWord16(CModule* m, std::uint32_t* value) {
  RegSequence seq(m, serviceIndex, dacBlock);
  *value = seq.Read(kRegWord16) & 0xFFFFu;
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleSwitch(CModule* m, SideReplyPair*, std::uint32_t code, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  if (code == DACCMD_SET_SWITCH) return SetSwitch(m, Words(args)[0]);
  return GetSwitch(m, Words(args));
}

StatusCode CDacoutSrv::SetSwitch(CModule* m, std::uint32_t value) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Write(kRegSwitch, value != 0 ? kSwitchOn : 0u);
  return SIDE_OK;
}

StatusCode CDacoutSrv::GetSwitch(CModule* m, std::uint32_t* value) {
  RegSequence seq(m, serviceIndex, dacBlock);
  *value = (seq.Read(kRegSwitch) & 1u) != 0 ? 1u : 0u;
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleLeadFields(CModule* m, SideReplyPair*, std::uint32_t code,
                                        void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  auto* fields = static_cast<LeadFields*>(args);
  return code == DACCMD_SET_LEADFIELDS ? SetLeadFields(m, fields) : GetLeadFields(m, fields);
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

StatusCode CDacoutSrv::SetLeadFields(CModule* m, LeadFields* fields) {
  RegSequence seq(m, serviceIndex, dacBlock);
  if (!ReadLeadFieldsRegister(seq, mainBlock)) return WARN_NOT_READY;
  std::uint32_t value = seq.Value();
  value = WithField(value, 0x1Fu, fields->selLow);
  value = WithField(value, 0x1Fu << 8, fields->selHigh << 8);
  value = Bit(value, 1u << 6, (fields->flag6 & 1u) != 0);
  value = Bit(value, 1u << 14, (fields->flag14 & 1u) != 0);
  value = Bit(value, 1u << 7, (fields->flag7 & 1u) != 0);
  seq.Write(kRegLeadFields, value);
  return SIDE_OK;
}

StatusCode CDacoutSrv::GetLeadFields(CModule* m, LeadFields* fields) {
  RegSequence seq(m, serviceIndex, dacBlock);
  if (!ReadLeadFieldsRegister(seq, mainBlock)) return WARN_NOT_READY;
  const std::uint32_t value = seq.Value();
  fields->selLow = value & 0x1Fu;
  fields->selHigh = (value >> 8) & 0x1Fu;
  fields->flag6 = (value >> 6) & 1u;
  fields->flag14 = (value >> 14) & 1u;
  fields->flag7 = (value >> 7) & 1u;
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandlePulseBit1(CModule* m, SideReplyPair*, std::uint32_t, void*) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Read(kRegControl);
  seq.Write(kRegControl, (seq.Value() | kPulseBit) & ~kResetBit);
  RegSequence::Pause();
  seq.Write(kRegControl, seq.Value() & ~kPulseBit);
  RegSequence::Pause();
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleRun(CModule* m, SideReplyPair*, std::uint32_t code, void*) {
  RegSequence seq(m, serviceIndex, dacBlock);
  if (code == DACCMD_START) {
    seq.Read(kRegControl);
    seq.Write(kRegControl, seq.Value() | kRunBit);
    if ((seq.Value() & kLeadBit) != 0) return SIDE_OK;
    if ((seq.On(mainBlock).Read(kRegControl) & kLeadBit) != 0) {
      seq.Write(kRegControl, seq.Value() | kRunBit);
    }
    return SIDE_OK;
  }
  seq.Read(kRegControl);
  seq.Write(kRegControl, seq.Value() & ~kRunBit);
  seq.On(mainBlock).Read(kRegControl);
  seq.Write(kRegControl, seq.Value() & ~kRunBit);
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleStatus(CModule* m, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  RegSequence seq(m, serviceIndex, dacBlock);
  Words(args)[0] = seq.ReadDirect(kDirectStatus);
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleWriteData(CModule* m, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  const auto* write = static_cast<const DataWrite*>(args);
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.WriteBlock(kDirectData, write->data, write->size);
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleStrobe(CModule* m, SideReplyPair*, std::uint32_t, void*) {
  return Strobe(m);
}

StatusCode CDacoutSrv::Strobe(CModule* m) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Read(kRegSelect);
  seq.Write(kRegSelect, seq.Value() | kStrobeBit);
  RegSequence::Pause();
  seq.Write(kRegSelect, seq.Value() & ~kStrobeBit);
  RegSequence::Pause();
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleReset(CModule* m, SideReplyPair*, std::uint32_t, void*) {
  return ResetBlock(m);
}

StatusCode CDacoutSrv::ResetBlock(CModule* m) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Read(kRegControl);
  seq.Write(kRegControl, seq.Value() | kResetBit);
  RegSequence::Pause();
  seq.Write(kRegControl, seq.Value() & ~kResetBit);
  RegSequence::Pause();
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleSel0(CModule* m, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  return SetSel0(m, Words(args)[0]);
}

StatusCode CDacoutSrv::SetSel0(CModule* m, std::uint32_t value) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Read(kRegSelect);
  seq.Write(kRegSelect, WithField(seq.Value(), 0x3u, value));
  RegSequence::Pause();
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandleSel1(CModule* m, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  return SetSel1(m, Words(args)[0]);
}

StatusCode CDacoutSrv::SetSel1(CModule* m, std::uint32_t value) {
  RegSequence seq(m, serviceIndex, dacBlock);
  seq.Read(kRegSelect);
  seq.Write(kRegSelect, WithField(seq.Value(), 0x30u, (value & 3u) << 4));
  RegSequence::Pause();
  return SIDE_OK;
}

StatusCode CDacoutSrv::HandlePulseWait(CModule* m, SideReplyPair*, std::uint32_t, void*) {
  return PulseWait(m);
}

StatusCode CDacoutSrv::PulseWait(CModule* m) {
  RegSequence seq(m, serviceIndex, 0);
  seq.Read(kRegPulseWait);
  seq.Write(kRegPulseWait, seq.Value() | 1u);
  seq.Write(kRegPulseWait, seq.Value() & ~1u);
  // The status is polled without pauses, but not for ever: a board whose
  // busy bit never clears would hold the service mutex of every process.
  // Nothing is written after the bound runs out.
  seq.On(dacBlock);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(pulseWaitBoundMs);
  while ((seq.ReadDirect(kDirectStatus) & kBusyBit) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return ERR_WAIT_TIMEOUT;
  }
  return SIDE_OK;
}

}  // namespace sidedrv
