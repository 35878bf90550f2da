// sidedrv/common/module.h - CModule, a module of any kind.
//
// The leading part of the object is shared with the base module's own module
// object (SideBaseObject in the public header): the table of virtual
// operations, then `name`, `lastError`, `errorCount`, `reservedWord` and
// `pid`, each word 32 bits. The base module reads and the driver writes them
// at those places, so their order here is fixed.
#ifndef SIDEDRV_COMMON_MODULE_H
#define SIDEDRV_COMMON_MODULE_H

#include <cstdint>
#include <vector>

#include "common/service.h"
#include "common/status.h"

namespace sidedrv {

class CModule {
 public:
  CModule();
  virtual ~CModule();
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  // ListServices fills entries[i] with the name, attribute and serviceIndex
  // of service i; the caller has made sure the array is long enough.
  virtual void ListServices(ServiceListEntry* entries);
  // RouteCommand hands an application command to the first service whose
  // serviceIndex is bits 16..21 of `handle`, with bits 23..24 as the access
  // mode; ERR_CMD_UNSUPPORTED if none carries that index.
  virtual StatusCode RouteCommand(std::uint32_t handle, std::uint32_t code, void* args, SideReplyPair* reply);
  // SupportsCommand asks the first service whose serviceIndex equals
  // `serviceIndex` (compared whole) whether it registers `code`.
  virtual StatusCode SupportsCommand(std::int32_t serviceIndex, std::uint32_t code);
  // CallBase carries a register request to the base module. A module of no
  // particular kind has none: SIDE_OK, nothing done.
  virtual StatusCode CallBase(std::uint32_t op, RegRequest* request);
  // HasBaseModule: whether CallBase reaches a base module at all; a command
  // that needs register requests answers ERR_NOT_ATTACHED without one.
  virtual bool HasBaseModule() const { return false; }

  // SetError records `status` as the module's last error and hands it to
  // the shell; answers the shell's result.
  std::int32_t SetError(StatusCode status);

  std::uint32_t Pid() const { return pid; }
  std::uint32_t DataSize() const { return dataSize; }
  std::int32_t LastError() const { return lastError; }
  std::int32_t ErrorCount() const { return errorCount; }
  const char* Name() const { return name; }
  std::size_t ServiceCount() const { return services.size(); }

 protected:
  // Copies `text` into `name`, at most 31 characters and a NUL.
  void SetModuleName(const char* text);

  // The fields shared with the base module's object, in this order.
  char name[32];
  std::int32_t lastError = 0;
  std::int32_t errorCount = 0;
  std::uint32_t reservedWord = 0;
  std::uint32_t pid = 0xFFFFFFFFu;
  // The module's own fields.
  std::uint32_t dataSize = 0;
  // The services in creation order; not owned (their creator destroys them).
  std::vector<CService*> services;
};

// RouteCommand is defined here so that the entry point can take it in
// where the module's class is known: it runs on every command.
inline StatusCode CModule::RouteCommand(std::uint32_t handle, std::uint32_t code, void* args,
                                        SideReplyPair* reply) {
  const auto index = static_cast<std::int32_t>((handle >> 16) & 0x3Fu);
  const std::uint32_t access = (handle >> 23) & 3u;
  for (CService* service : services) {
    if (service->GetIndex() == index) return service->Dispatch(this, code, access, args, reply);
  }
  return ERR_CMD_UNSUPPORTED;
}

// CopyText copies at most size-1 characters of `text` (null: empty) into
// `field` of `size` bytes and ends it with a NUL; the rest stays as it was.
void CopyText(char* field, std::size_t size, const char* text);

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_MODULE_H
