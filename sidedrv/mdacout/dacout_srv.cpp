// CDacoutSrv: construction, the availability query with its first-use reset,
// and the block-number query.
#include "mdacout/dacout_srv.h"

#include <type_traits>

#include "common/find_block.h"
#include "mdacout/reg_sequence.h"
#include "mdacout_internal/little_endian.h"

namespace sidedrv {
namespace {

// The highest register the clearing loop in FirstUseReset reaches; it starts at 1, and register 0
// is written separately around it.
constexpr std::uint32_t kDacRegistersCleared = 31;

// What an operation of the service takes besides the routing module, as
// `type`; void when it takes nothing else.
template <typename Op>
struct OperationArgument;
template <>
struct OperationArgument<StatusCode (CDacoutSrv::*)(CModule*)> {
  using type = void;
};
template <typename Argument>
struct OperationArgument<StatusCode (CDacoutSrv::*)(CModule*, Argument)> {
  using type = Argument;
};

}  // namespace

template <auto Op>
StatusCode CDacoutSrv::Handle(CModule* routingModule, SideReplyPair*, std::uint32_t, void* args) {
  using Argument = typename OperationArgument<decltype(Op)>::type;
  // Every operation bound here makes register requests: without a base
  // module it makes none and answers so.
  if constexpr (std::is_void_v<Argument>) {
    if (!routingModule->HasBaseModule()) return ERR_NOT_ATTACHED;
    return (this->*Op)(routingModule);
  } else {
    if (args == nullptr) return ERR_NULL_POINTER;
    if (!routingModule->HasBaseModule()) return ERR_NOT_ATTACHED;
    if constexpr (std::is_pointer_v<Argument>) {
      return (this->*Op)(routingModule, static_cast<Argument>(args));
    } else {
      return (this->*Op)(routingModule, *static_cast<const Argument*>(args));
    }
  }
}

// The 23 commands in code order; the readable ones carry CMDF_READONLY.
const CmdEntry CDacoutSrv::kCommands[23] = {
    {DACCMD_SET_LEAD, 0, Bind<&CDacoutSrv::SetLead>()},
    {DACCMD_GET_LEAD, CMDF_READONLY, Bind<&CDacoutSrv::GetLead>()},
    {DACCMD_SET_WORD16, 0, Bind<&CDacoutSrv::SetWord16>()},
    {DACCMD_GET_WORD16, CMDF_READONLY, Bind<&CDacoutSrv::GetWord16>()},
    {DACCMD_SET_SWITCH, 0, Bind<&CDacoutSrv::SetSwitch>()},
    {DACCMD_GET_SWITCH, CMDF_READONLY, Bind<&CDacoutSrv::GetSwitch>()},
    {DACCMD_SET_LEADFIELDS, 0, Bind<&CDacoutSrv::SetLeadFields>()},
    {DACCMD_GET_LEADFIELDS, CMDF_READONLY, Bind<&CDacoutSrv::GetLeadFields>()},
    {DACCMD_PULSE_BIT1, 0, Bind<&CDacoutSrv::PulseBit1>()},
    {DACCMD_START, 0, Bind<&CDacoutSrv::Start>()},
    {DACCMD_STOP, 0, Bind<&CDacoutSrv::Stop>()},
    {DACCMD_GET_STATUS, CMDF_READONLY, Bind<&CDacoutSrv::GetStatus>()},
    {DACCMD_WRITE_DATA, 0, Bind<&CDacoutSrv::WriteData>()},
    // A call of the virtual operation, like base command 4.
    {DACCMD_GET_BLOCK, CMDF_READONLY, &CService::GetBlockNum},
    {DACCMD_CHIP_WRITE, 0, Bind<&CDacoutSrv::ChipWrite>()},
    {DACCMD_CHIP_READ, CMDF_READONLY, Bind<&CDacoutSrv::ChipRead>()},
    {DACCMD_STROBE, 0, Bind<&CDacoutSrv::Strobe>()},
    {DACCMD_RESET, 0, Bind<&CDacoutSrv::ResetBlock>()},
    {DACCMD_SET_SEL0, 0, Bind<&CDacoutSrv::SetSel0>()},
    {DACCMD_SET_SEL1, 0, Bind<&CDacoutSrv::SetSel1>()},
    {DACCMD_CHIP_SET_BANK, 0, Bind<&CDacoutSrv::ChipSetBank>()},
    {DACCMD_CHIP_SET_CONTROL, 0, Bind<&CDacoutSrv::ChipSetControl>()},
    {DACCMD_PULSE_WAIT, 0, Bind<&CDacoutSrv::PulseWait>()},
};

CDacoutSrv::CDacoutSrv(std::int32_t index, std::int32_t number, CModule* owner, const void* record)
    : CService(index, DACOUT_SERVICE_NAME, number, owner, record, 4) {
  attribute = DACOUT_SERVICE_ATTRIBUTE;
  for (const CmdEntry& entry : kCommands) AddCmd(&entry);
}

CDacoutSrv::~CDacoutSrv() = default;

// Remembers the result, -1 if there is no such block, for GetBlockNum and the first-use reset.
std::int32_t CDacoutSrv::FindDacBlock(CModule* routingModule) {
  dacBlock = FindBlock(routingModule, serviceIndex, DAC_BLOCK_ID);
  return dacBlock;
}

StatusCode CDacoutSrv::GetCaps(CModule* routingModule, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  // Without a base module there is nothing to search: no request, no word
  // written, and no answer that could pass for "not available".
  if (!routingModule->HasBaseModule()) return ERR_NOT_ATTACHED;
  auto* words = static_cast<std::uint32_t*>(args);
  words[1] = attribute;
  mainBlock = FindBlock(routingModule, serviceIndex, MAIN_BLOCK_ID);
  FindDacBlock(routingModule);
  // Without a shared block no process can coordinate the first-use reset,
  // so the service does not count as available.
  available = (mainBlock != -1 && dacBlock != -1 && sharedBlock != nullptr) ? 1u : 0u;
  if (available != 0 && ReadU32LE(SharedBlock() + DACREC_INITDONE) == 0) {
    FirstUseReset(routingModule);
  }
  words[0] = available;
  return SIDE_OK;
}

// Needs both block numbers and the shared block, which GetCaps has checked; nothing here tests
// them again.
void CDacoutSrv::FirstUseReset(CModule* routingModule) {
  // The answers to these requests are not examined: availability has been
  // decided by the block search, and the reset is not repeated.
  std::uint8_t* record = SharedBlock();
  // Set first, so that an interrupted or failing sequence is not repeated.
  WriteU32LE(record + DACREC_INITDONE, 1);
  RegSequence dac(routingModule, serviceIndex, dacBlock);
  // A size already in the record is kept and not measured.
  if (ReadU32LE(record + DACREC_FIFOSIZE) == 0) {
    RegRequest probe{};
    probe.serviceIndex = serviceIndex;
    probe.block = dacBlock;
    probe.reg = REG_FIFO_WIDTH;
    // Only a status of exactly 0 counts below, so a warning also leaves the size at 0.
    const StatusCode widthRead = routingModule->CallBase(REG_READ_INDIRECT, &probe);
    // The shift turns bits into bytes: a width of 32 gives 4, and with a depth of 1024 the size
    // becomes 4096. It is taken now because the next read reuses the same request.
    const std::uint32_t widthBytes = probe.value >> 3;
    probe.reg = REG_FIFO_DEPTH;
    const StatusCode depthRead = routingModule->CallBase(REG_READ_INDIRECT, &probe);
    const std::uint32_t depth = probe.value;
    // A failed read measures nothing: the size stays 0.
    const std::uint32_t size = (widthRead == 0 && depthRead == 0) ? depth * widthBytes : 0;
    WriteU32LE(record + DACREC_FIFOSIZE, size);
  }
  // Register 0 stays at 1 while the others are cleared and goes back to 0 only afterwards.
  dac.Write(0, 1);
  for (std::uint32_t reg = 1; reg <= kDacRegistersCleared; ++reg) dac.Write(reg, 0);
  dac.Write(0, 0);
  // Has to follow the loop, which would otherwise clear register 4 again.
  dac.Write(4, 2);
  dac.On(mainBlock).Write(4, 2);
}

// Does not search: it reports what the last FindDacBlock stored, so a block that was not found,
// -1, comes out as 0xFFFFFFFF with SIDE_OK.
StatusCode CDacoutSrv::GetBlockNum(CModule*, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  static_cast<std::uint32_t*>(args)[0] = static_cast<std::uint32_t>(dacBlock);
  return SIDE_OK;
}

}  // namespace sidedrv
