// host/dac_module.h - one DAC module of the driver, driven as a base module
// drives it: created, attached, its service named, and then the DAC
// commands with their argument blocks.
//
//   host::DacModule dac(driver);
//   std::string text;
//   if (dac.Create(idData, nullptr, &text) < 0) ...;      // SIDE_initAuto
//   dac.Attach(board.BaseObject(), emu::Board::BaseEntry, "DAC0");
//   dac.NameService("DAC0");                            // index 1
//   host::Caps caps; dac.GetCaps(&caps);
//   dac.Start();
//   std::uint32_t status = 0; dac.GetStatus(&status);
//
// Every call answers the driver's status (SIDE_OK, a warning or a failure)
// unchanged; nothing throws. SetAccess chooses the access mode that every
// later service command carries (ACCESS_READONLY: what a monitoring
// application may do).
#ifndef HOST_DAC_MODULE_H
#define HOST_DAC_MODULE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/driver_library.h"
#include "mdacout/side.h"

namespace host {

struct Caps {
  std::uint32_t available = 0;
  std::uint32_t attribute = 0;
};

class DacModule {
 public:
  explicit DacModule(const DriverLibrary& driver) : module_(driver) {}

  // Create: SIDE_initData with `records` when it is not null, else
  // SIDE_initAuto, which also fills *identityText (when not null). Answers
  // the entry point's result: the module type on success, else a status
  // (then Created() is false).
  std::int32_t Create(const void* idData, const std::vector<InitRecord>* records, std::string* identityText);
  bool Created() const { return module_.Created(); }
  std::int32_t Attach(void* baseObject, BaseEntryFn baseEntry, const std::string& name);
  // NameService: lists the services, then names the DAC service (the one
  // with the DAC attribute word) `name` with `serviceIndex`.
  std::int32_t NameService(const std::string& name, std::int32_t serviceIndex = 1);
  std::int32_t Destroy() { return module_.Destroy(); }

  void SetAccess(std::uint32_t access) { access_ = access; }
  std::uint32_t Access() const { return access_; }
  std::int32_t ServiceIndex() const { return serviceIndex_; }

  // Module commands.
  std::int32_t GetInfo(SideInfo* info) const;
  std::int32_t GetVersion(std::uint32_t version[2]) const;
  std::int32_t ListServices(std::vector<ServiceListEntry>* entries) const;
  std::int32_t IsSupported(std::uint32_t code) const;

  // Base service commands.
  std::int32_t GetCaps(Caps* caps) const;
  std::int32_t GetBlockNumber(std::int32_t* block) const;  // base command 4

  // DAC commands, one call each.
  std::int32_t SetLead(std::uint32_t bits) const;
  std::int32_t GetLead(std::uint32_t* bits) const;
  std::int32_t SetWord16(std::uint32_t word) const;
  std::int32_t GetWord16(std::uint32_t* word) const;
  std::int32_t SetSwitch(std::uint32_t on) const;
  std::int32_t GetSwitch(std::uint32_t* on) const;
  std::int32_t SetLeadFields(const LeadFields& fields) const;
  std::int32_t GetLeadFields(LeadFields* fields) const;
  std::int32_t PulseBit1() const;
  std::int32_t Start() const;
  std::int32_t Stop() const;
  std::int32_t GetStatus(std::uint32_t* status) const;
  std::int32_t WriteData(const void* data, std::uint32_t size) const;
  std::int32_t GetBlock(std::int32_t* block) const;  // DACCMD_GET_BLOCK
  std::int32_t ChipWrite(const ChipAccess& access) const;
  std::int32_t ChipRead(ChipAccess* access) const;
  std::int32_t Strobe() const;
  std::int32_t ResetBlock() const;
  std::int32_t SetSel0(std::uint32_t value) const;
  std::int32_t SetSel1(std::uint32_t value) const;
  std::int32_t ChipSetBank(const ChipBank& bank) const;
  std::int32_t ChipSetControl(const ChipControl& control) const;
  std::int32_t PulseWait() const;

  // Command: any service command with its argument block.
  std::int32_t Command(std::uint32_t code, void* args) const;

 private:
  std::int32_t WordIn(std::uint32_t code, std::uint32_t word) const;
  std::int32_t WordOut(std::uint32_t code, std::uint32_t* word) const;

  ModuleHandle module_;
  std::uint32_t access_ = ACCESS_NORMAL;
  std::int32_t serviceIndex_ = -1;
};

// CommandName: "DACCMD_START" for 0x1609, "SVC_CMD_GETCAPS" for 1, ... or ""
// for a code the driver does not know.
const char* CommandName(std::uint32_t code);

}  // namespace host

#endif  // HOST_DAC_MODULE_H
