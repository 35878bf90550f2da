// sidedrv/mdacout/dacout_srv.h - CDacoutSrv, the DAC output service.
//
// Registers (D = the DAC block, M = the main block, indirect unless said):
//
//   D.0 / M.0    bit 0 reset, bit 1 pulse, bit 4 lead, bit 5 run, M bit 6
//   D.5 / M.5    lead fields of the leading block: 4..0 selLow, 6 flag6,
//                7 flag7, 12..8 selHigh, 14 flag14
//   D.0x10       16-bit word          D.0x13  switch (0x81 on, 0 off)
//   D.0x17       1..0 sel0, 5..4 sel1, 8 strobe
//   D.11         chip port select (bits 3..2)
//   D.0x202      chip command word: 15..8 address (bit 15 = read), 7..0 data
//   D.0x201      chip read-back: 15..8 the byte read
//   D.0x104/105  FIFO depth in words / word width in bits
//   direct D.0   status; bit 12 busy after a pulse of block 0 register 9
//   direct D.1   block write of sample data
//
// Every command builds one request record and reuses it from step to step:
// a write "with bit n set" writes what the last read left in the record,
// changed only in that bit. Nothing is cached between commands. A request
// the base module fails does not stop the sequence; the command answers
// ERR_BASE_REQUEST_FAILED at its end and writes no output word
// (reg_sequence.h).
#ifndef SIDEDRV_MDACOUT_DACOUT_SRV_H
#define SIDEDRV_MDACOUT_DACOUT_SRV_H

#include <cstdint>

#include "common/service.h"
#include "mdacout/dacout_cfg.h"

namespace sidedrv {

class CDacoutSrv final : public CService {
 public:
  // The module creates the service with serviceIndex -1, number -1 and no
  // record: it bears the name "DACOUT" and has no shared state yet.
  CDacoutSrv(std::int32_t serviceIndex, std::int32_t number, CModule* module, const void* record);
  ~CDacoutSrv() override;

  // Base command 1: finds the main and DAC blocks, reports availability
  // and, the first time any process finds both while the shared block
  // lives, measures the FIFO and resets the DAC block.
  StatusCode GetCaps(CModule* routingModule, SideReplyPair* reply, std::uint32_t code, void* args) override;
  // Base command 4 and DACCMD_GET_BLOCK: word 0 := the DAC block number.
  StatusCode GetBlockNum(CModule* routingModule, SideReplyPair* reply, std::uint32_t code,
                         void* args) override;

  // The service's own operations, in this order.
  virtual StatusCode SetSwitch(CModule* routingModule, std::uint32_t value);
  virtual StatusCode GetSwitch(CModule* routingModule, std::uint32_t* value);
  virtual std::int32_t FindDacBlock(CModule* routingModule);
  virtual StatusCode ChipWrite(CModule* routingModule, ChipAccess* access);
  virtual StatusCode ChipRead(CModule* routingModule, ChipAccess* access);
  virtual StatusCode Strobe(CModule* routingModule);
  virtual StatusCode ResetBlock(CModule* routingModule);
  virtual StatusCode SetSel0(CModule* routingModule, std::uint32_t value);
  virtual StatusCode SetSel1(CModule* routingModule, std::uint32_t value);
  virtual StatusCode ChipSetBank(CModule* routingModule, ChipBank* bank);
  virtual StatusCode ChipSetControl(CModule* routingModule, ChipControl* control);
  virtual StatusCode SetLeadFields(CModule* routingModule, LeadFields* fields);
  virtual StatusCode GetLeadFields(CModule* routingModule, LeadFields* fields);
  virtual StatusCode SetWord16(CModule* routingModule, std::uint32_t value);
  virtual StatusCode GetWord16(CModule* routingModule, std::uint32_t* value);
  virtual StatusCode PulseWait(CModule* routingModule);

  // SetPulseWaitBound: how long DACCMD_PULSE_WAIT polls, in milliseconds.
  void SetPulseWaitBound(std::int32_t milliseconds) { pulseWaitBoundMs = milliseconds; }
  std::int32_t MainBlock() const { return mainBlock; }
  std::int32_t DacBlock() const { return dacBlock; }

 private:
  // The commands whose register work has no operation of its own above.
  StatusCode SetLead(CModule* routingModule, std::uint32_t lead);
  StatusCode GetLead(CModule* routingModule, std::uint32_t* lead);
  StatusCode PulseBit1(CModule* routingModule);
  StatusCode Start(CModule* routingModule);
  StatusCode Stop(CModule* routingModule);
  StatusCode GetStatus(CModule* routingModule, std::uint32_t* status);
  StatusCode WriteData(CModule* routingModule, const DataWrite* write);

  // The handler the command table binds to operation `Op`. What it hands
  // the operation follows from the operation's second parameter: nothing
  // (the argument block is not read), a word (word 0 of the block), or a
  // pointer (the block itself, as that type). Where the operation takes
  // something, a null block answers ERR_NULL_POINTER before any register
  // is touched; a module without a base module then answers
  // ERR_NOT_ATTACHED, as every operation here needs requests. Each code
  // has an operation of its own, so the code is not looked at.
  template <auto Op>
  StatusCode Handle(CModule* routingModule, SideReplyPair* reply, std::uint32_t code, void* args);
  // The handler above for `Op`, as a descriptor holds it.
  template <auto Op>
  static constexpr Handler Bind() {
    return static_cast<Handler>(&CDacoutSrv::Handle<Op>);
  }

  // FirstUseReset: the FIFO measurement and the 35 writes that start the
  // DAC block, run once per life of the shared block.
  void FirstUseReset(CModule* routingModule);

  static const CmdEntry kCommands[23];

  // Block numbers found by the last availability query; -1 until then, and
  // they go into requests as they are (the base module refuses block -1).
  std::int32_t mainBlock = -1;
  std::int32_t dacBlock = -1;
  std::int32_t pulseWaitBoundMs = kDefaultPulseTimeoutMs;
};

}  // namespace sidedrv

#endif  // SIDEDRV_MDACOUT_DACOUT_SRV_H
