// The four exports of the driver and the command table behind SIDE_entry.
//
// Every command that reads or writes its argument block answers
// ERR_NULL_POINTER for a null block (or a null record inside it) and
// changes nothing; every command but SIDE_CMD_DESTROY answers
// ERR_NULL_POINTER for a null module. No exception leaves an entry point: a
// failed allocation inside the driver answers ERR_NO_MEMORY.
#include <cstdint>
#include <cstring>
#include <new>

#include "common/report.h"
#include "mdacout/mdacout.h"
#include "mdacout/side.h"
#include "platform/kernel.h"

namespace sidedrv {
namespace {

using CommandHandler = StatusCode (*)(Cmdacout* module, void* args);

constexpr char kReportSource[] = "MEZINI";

StatusCode Attach(Cmdacout* module, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  const auto* block = static_cast<const SideAttachBlock*>(args);
  // A longer name is cut to 31 characters; the field may lack its NUL.
  char name[sizeof block->name];
  CopyText(name, sizeof name, block->name);
  module->Attach(block->baseObject, block->baseEntry, name);
  return SIDE_OK;
}

StatusCode Destroy(Cmdacout* module, void*) {
  delete module;
  return SIDE_OK;
}

StatusCode Nop(Cmdacout*, void*) { return SIDE_OK; }

StatusCode NopSideOk(Cmdacout*, void*) { return STATUS_SIDE_OK; }

StatusCode GetInfo(Cmdacout* module, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  SideInfo* info = static_cast<SideInfoBlock*>(args)->info;
  if (info == nullptr) return ERR_NULL_POINTER;
  std::uint32_t declared;
  std::memcpy(&declared, info, sizeof declared);
  if (declared < SIDE_INFO_MIN_SIZE) return ERR_BUFFER_TOO_SMALL;
  std::memset(reinterpret_cast<std::uint8_t*>(info) + 8, 0, declared - 8);
  module->GetInfo(info);
  return SIDE_OK;
}

StatusCode GetData(Cmdacout* module, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  auto* block = static_cast<SideDataBlock*>(args);
  if (block->needed == nullptr) return ERR_NULL_POINTER;
  *block->needed = module->DataSize();
  if (block->size < module->DataSize()) return ERR_BUFFER_TOO_SMALL;
  // The module has no data block: nothing to copy.
  return SIDE_OK;
}

StatusCode GetVersion(Cmdacout*, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  SideVersionRecord* record = static_cast<SideVersionBlock*>(args)->record;
  if (record == nullptr) return ERR_NULL_POINTER;
  record->version[0] = 0x10000u;
  record->version[1] = 0u;
  return SIDE_OK;
}

StatusCode Service(Cmdacout* module, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  auto* block = static_cast<SideServiceBlock*>(args);
  SideReplyPair reply{0, nullptr};
  const StatusCode status = module->RouteCommand(block->handle, block->code, block->args, &reply);
  if (reply.code != 0) {
    block->code = reply.code;
    block->args = reply.args;
  }
  return status;
}

// ServiceList: the checks shared by SIDE_CMD_SETSERVICES and GETSERVICES;
// answers the block to work on, or null with *status set.
SideServiceListBlock* ServiceList(Cmdacout* module, void* args, StatusCode* status) {
  if (args == nullptr) {
    *status = ERR_NULL_POINTER;
    return nullptr;
  }
  auto* block = static_cast<SideServiceListBlock*>(args);
  const auto services = static_cast<std::uint32_t>(module->ServiceCount());
  block->services = services;
  if (block->count < services) {
    *status = ERR_BUFFER_TOO_SMALL;
    return nullptr;
  }
  if (services > 0 && block->entries == nullptr) {
    *status = ERR_NULL_POINTER;
    return nullptr;
  }
  *status = SIDE_OK;
  return block;
}

StatusCode SetServices(Cmdacout* module, void* args) {
  StatusCode status;
  if (SideServiceListBlock* block = ServiceList(module, args, &status)) {
    module->SetServices(block->entries);
  }
  return status;
}

StatusCode GetServices(Cmdacout* module, void* args) {
  StatusCode status;
  if (SideServiceListBlock* block = ServiceList(module, args, &status)) {
    module->ListServices(block->entries);
  }
  return status;
}

StatusCode IsSupported(Cmdacout* module, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  const auto* block = static_cast<const SideSupportedBlock*>(args);
  return module->SupportsCommand(block->serviceIndex, block->code);
}

// Entries 9, 10 and 19..47 are empty.
constexpr CommandHandler kCommandTable[SIDE_CMD_COUNT] = {
    Attach,  Destroy, Nop, Nop, GetInfo,     NopSideOk,   NopSideOk, GetData, GetVersion,  nullptr,
    nullptr, Service, Nop, Nop, SetServices, GetServices, Nop,       Nop,     IsSupported,
};

// Guarded: the handler's answer; an exception that leaves it (a failed
// allocation, or anything the base module's callback throws) answers
// ERR_NO_MEMORY instead of leaving the entry point.
template <typename Handler>
std::int32_t Guarded(Handler handler, Cmdacout* module, void* args) noexcept {
  try {
    return handler(module, args);
  } catch (...) {
    return ERR_NO_MEMORY;
  }
}

// Create: the common path of both creation entry points.
template <typename Construct>
std::int32_t Create(void** moduleOut, const char* failureMessage, Construct construct, const void* idData,
                    char* text) {
  // Without a place for the module pointer the module could never be
  // destroyed: refuse before creating it.
  if (moduleOut == nullptr) return ERR_NULL_POINTER;
  Cmdacout* module = nullptr;
  try {
    module = construct();
  } catch (const std::bad_alloc&) {
    module = nullptr;
  }
  if (module == nullptr) return ReportStatus(nullptr, ERR_NO_MEMORY, kReportSource, failureMessage);
  StatusCode status;
  try {
    status = module->Init(idData, text);
  } catch (const std::bad_alloc&) {
    status = ERR_NO_MEMORY;
  }
  if (status <= 0) {
    delete module;
    return status;
  }
  SideInfo info{};
  module->GetInfo(&info);
  *moduleOut = module;
  return static_cast<std::int32_t>(info.type);
}

}  // namespace
}  // namespace sidedrv

using sidedrv::Cmdacout;

extern "C" {

SIDE_API int32_t SIDE_CALL SIDE_initData(void** module, const void* idData, const InitRecord* records,
                                         int32_t count) {
  return sidedrv::Create(
      module, "<SIDE_initData> No enough memory", [&] { return new (std::nothrow) Cmdacout(records, count); },
      idData, nullptr);
}

SIDE_API int32_t SIDE_CALL SIDE_initAuto(void** module, const void* idData, char* text, void*) {
  return sidedrv::Create(
      module, "<SIDE_initAuto> No enough memory", [] { return new (std::nothrow) Cmdacout(); }, idData, text);
}

SIDE_API int32_t SIDE_CALL SIDE_entry(void* module, void*, int32_t command, void* args) {
  // The service command first: nearly every call is one, and here its
  // handler is called directly instead of through the table.
  if (command == SIDE_CMD_SERVICE) {
    if (module == nullptr) return ERR_NULL_POINTER;
    return sidedrv::Guarded(sidedrv::Service, static_cast<Cmdacout*>(module), args);
  }
  if (command < 0 || command >= SIDE_CMD_COUNT) return ERR_BAD_COMMAND;
  const sidedrv::CommandHandler handler = sidedrv::kCommandTable[command];
  if (handler == nullptr) return ERR_BAD_COMMAND;
  if (module == nullptr) return command == SIDE_CMD_DESTROY ? SIDE_OK : ERR_NULL_POINTER;
  return sidedrv::Guarded(handler, static_cast<Cmdacout*>(module), args);
}

// The target is the caller's object: any class whose first five virtual
// operations are those of a service. Its dynamic type is not known to the
// driver, so the sanitizer's check of the static type does not apply. Its
// fifth operation is PropDlg; its answer is not passed on.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
SIDE_API int32_t SIDE_CALL
SIDE_propDlg(void* module, void* target, uint32_t param) {
  if (target == nullptr) return SIDE_OK;
#if defined(_WIN32) && defined(__i386__)
    // Base modules on Windows are built with the Microsoft compiler: one
    // table entry for the virtual destructor, so PropDlg is entry 4, and a
    // member call is thiscall. GCC's own virtual call would take entry 5.
    // GCC's pedantic mode warns of thiscall outside a class, and applies it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
  using PropDlgEntry =
      std::int32_t(__attribute__((thiscall))*)(void* self, void* module, std::uint32_t param);
#pragma GCC diagnostic pop
  const PropDlgEntry* table = *static_cast<const PropDlgEntry* const*>(target);
  table[4](target, module, param);
#else
  static_cast<sidedrv::CService*>(target)->PropDlg(module, param);
#endif
  return SIDE_OK;
}

SIDE_API void SIDE_CALL SIDE_setPauseObserver(SidePauseObserver observer, void* context) {
  sidedrv::platform::SetPauseObserver(observer, context);
}

}  // extern "C"
