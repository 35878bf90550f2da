#include "host/dac_module.h"

#include <cstring>

#include "host/command_catalogue.h"

namespace host {

// The choice rests on the pointer, not on the content: a non-null but empty `records` still takes
// the data route, and *identityText is then left untouched.
std::int32_t DacModule::Create(const void* idData, const std::vector<InitRecord>* records,
                               std::string* identityText) {
  // The index belongs to the module being replaced, so it is dropped before either route runs,
  // whether or not creation succeeds.
  serviceIndex_ = -1;
  if (records != nullptr) return module_.CreateData(idData, *records);
  // Zeroed, so that *identityText becomes an empty string if the entry point writes nothing.
  char text[128] = {};
  const std::int32_t result = module_.CreateAuto(idData, text);
  if (identityText != nullptr) {
    // Ends the text within the array even if all 128 bytes were filled; the assignment below reads
    // up to the first zero byte.
    text[sizeof text - 1] = '\0';
    *identityText = text;
  }
  return result;
}

std::int32_t DacModule::Attach(void* baseObject, BaseEntryFn baseEntry, const std::string& name) {
  return module_.Attach(baseObject, baseEntry, name.c_str());
}

// Goes through the list once and gives every service an index. With serviceIndex 1 and the list
// other, DAC, other, the indices sent are 2, 1, 3. Only the first service with the DAC attribute
// gets `name`; a second one is treated like any other service.
std::int32_t DacModule::NameService(const std::string& name, std::int32_t serviceIndex) {
  std::vector<ServiceListEntry> entries;
  const std::int32_t listed = module_.ListServices(&entries);
  if (listed < 0) return listed;
  // Every service gets a name; the DAC service the one asked for, any other
  // keeps the one it has.
  std::vector<ServiceName> names;
  bool found = false;
  // The other services count up from just above the requested index, so none of them can collide
  // with it.
  std::int32_t nextIndex = serviceIndex + 1;
  for (const ServiceListEntry& entry : entries) {
    if (!found && entry.attribute == DACOUT_SERVICE_ATTRIBUTE) {
      names.push_back({name, serviceIndex});
      found = true;
    } else {
      // strnlen bounds the read to the field, so a name that fills it without a terminating zero
      // is still copied correctly.
      names.push_back({std::string(entry.name, strnlen(entry.name, sizeof entry.name)), nextIndex++});
    }
  }
  // Leaves before anything is sent, so the services keep their names and serviceIndex_ its value.
  if (!found) return ERR_CMD_UNSUPPORTED;
  const std::int32_t status = module_.NameServices(names);
  // A failed call leaves the former index in use, so later commands still go to the service named
  // before, or carry -1 if there was none.
  if (status >= 0) serviceIndex_ = serviceIndex;
  return status;
}

std::int32_t DacModule::GetInfo(SideInfo* info) const {
  SideInfoBlock block{info};
  return module_.Entry(SIDE_CMD_GETINFO, &block);
}

std::int32_t DacModule::GetVersion(std::uint32_t version[2]) const {
  // Zeroed because both words are copied out whatever the status: a command that writes nothing
  // yields version 0, 0.
  SideVersionRecord record{};
  SideVersionBlock block{&record};
  const std::int32_t status = module_.Entry(SIDE_CMD_GETVERSION, &block);
  version[0] = record.version[0];
  version[1] = record.version[1];
  return status;
}

std::int32_t DacModule::ListServices(std::vector<ServiceListEntry>* entries) const {
  return module_.ListServices(entries);
}

// Asks about the service chosen by NameService. The access mode is not part of this question, so
// SetAccess has no influence on what is sent.
std::int32_t DacModule::IsSupported(std::uint32_t code) const {
  return module_.IsSupported(serviceIndex_, code);
}

// The single way out for service commands, which is why a SetAccess takes effect from the next
// call on. `args` must stay valid until the call returns; commands without arguments pass null.
std::int32_t DacModule::Command(std::uint32_t code, void* args) const {
  return module_.Service(serviceIndex_, code, args, access_);
}

std::int32_t DacModule::WordIn(std::uint32_t code, std::uint32_t word) const {
  std::uint32_t args[1] = {word};
  return Command(code, args);
}

// *word is written even on failure, with 0 if the driver stored nothing, so a caller must look at
// the status before believing a 0. `word` must not be null.
std::int32_t DacModule::WordOut(std::uint32_t code, std::uint32_t* word) const {
  std::uint32_t args[1] = {0};
  const std::int32_t status = Command(code, args);
  *word = args[0];
  return status;
}

// The block is two words in fixed order, available first and attribute second. Both fields of
// *caps are overwritten even when the command fails.
std::int32_t DacModule::GetCaps(Caps* caps) const {
  std::uint32_t args[2] = {0, 0};
  const std::int32_t status = Command(SVC_CMD_GETCAPS, args);
  caps->available = args[0];
  caps->attribute = args[1];
  return status;
}

// Reads through an unsigned word and converts it, so a word of 0xFFFFFFFF comes out as -1. This is
// the base service command; GetBlock below sends a different code.
std::int32_t DacModule::GetBlockNumber(std::int32_t* block) const {
  std::uint32_t word = 0;
  const std::int32_t status = WordOut(SVC_CMD_GETBLOCK, &word);
  *block = static_cast<std::int32_t>(word);
  return status;
}

std::int32_t DacModule::SetLead(std::uint32_t bits) const { return WordIn(DACCMD_SET_LEAD, bits); }
std::int32_t DacModule::GetLead(std::uint32_t* bits) const { return WordOut(DACCMD_GET_LEAD, bits); }
std::int32_t DacModule::SetWord16(std::uint32_t word) const { return WordIn(DACCMD_SET_WORD16, word); }
std::int32_t DacModule::GetWord16(std::uint32_t* word) const { return WordOut(DACCMD_GET_WORD16, word); }
std::int32_t DacModule::SetSwitch(std::uint32_t on) const { return WordIn(DACCMD_SET_SWITCH, on); }
std::int32_t DacModule::GetSwitch(std::uint32_t* on) const { return WordOut(DACCMD_GET_SWITCH, on); }

// Command takes a non-const pointer, so a copy is sent and the caller's struct cannot be changed.
// ChipWrite, ChipSetBank and ChipSetControl copy for the same reason.
std::int32_t DacModule::SetLeadFields(const LeadFields& fields) const {
  LeadFields copy = fields;
  return Command(DACCMD_SET_LEADFIELDS, &copy);
}

// Hands over the caller's own struct without clearing it first, so unlike WordOut a failed call
// may leave old values in it.
std::int32_t DacModule::GetLeadFields(LeadFields* fields) const {
  return Command(DACCMD_GET_LEADFIELDS, fields);
}

std::int32_t DacModule::PulseBit1() const { return Command(DACCMD_PULSE_BIT1, nullptr); }
std::int32_t DacModule::Start() const { return Command(DACCMD_START, nullptr); }
std::int32_t DacModule::Stop() const { return Command(DACCMD_STOP, nullptr); }
std::int32_t DacModule::GetStatus(std::uint32_t* status) const { return WordOut(DACCMD_GET_STATUS, status); }

// Only the pointer and the size go into the block; the data is not copied here, so the buffer must
// stay valid for the whole call.
std::int32_t DacModule::WriteData(const void* data, std::uint32_t size) const {
  DataWrite write{data, size};
  return Command(DACCMD_WRITE_DATA, &write);
}

std::int32_t DacModule::GetBlock(std::int32_t* block) const {
  std::uint32_t word = 0;
  const std::int32_t status = WordOut(DACCMD_GET_BLOCK, &word);
  *block = static_cast<std::int32_t>(word);
  return status;
}

std::int32_t DacModule::ChipWrite(const ChipAccess& access) const {
  ChipAccess copy = access;
  return Command(DACCMD_CHIP_WRITE, &copy);
}

// The caller's struct travels both ways: what it holds on entry reaches the driver, and what the
// driver writes is there on return.
std::int32_t DacModule::ChipRead(ChipAccess* access) const { return Command(DACCMD_CHIP_READ, access); }
std::int32_t DacModule::Strobe() const { return Command(DACCMD_STROBE, nullptr); }
std::int32_t DacModule::ResetBlock() const { return Command(DACCMD_RESET, nullptr); }
std::int32_t DacModule::SetSel0(std::uint32_t value) const { return WordIn(DACCMD_SET_SEL0, value); }
std::int32_t DacModule::SetSel1(std::uint32_t value) const { return WordIn(DACCMD_SET_SEL1, value); }

std::int32_t DacModule::ChipSetBank(const ChipBank& bank) const {
  ChipBank copy = bank;
  return Command(DACCMD_CHIP_SET_BANK, &copy);
}

std::int32_t DacModule::ChipSetControl(const ChipControl& control) const {
  ChipControl copy = control;
  return Command(DACCMD_CHIP_SET_CONTROL, &copy);
}

std::int32_t DacModule::PulseWait() const { return Command(DACCMD_PULSE_WAIT, nullptr); }

const char* CommandName(std::uint32_t code) {
  const CommandRow* row = FindRow(code);
  return row == nullptr ? "" : row->name.data();
}

}  // namespace host
