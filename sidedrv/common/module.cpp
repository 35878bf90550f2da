#include "common/module.h"

#include <cstring>

#include "common/service.h"
#include "hwl.h"

namespace sidedrv {

void CopyText(char* field, std::size_t size, const char* text) {
  if (size == 0) return;
  std::size_t length = 0;
  if (text != nullptr) {
    while (length + 1 < size && text[length] != '\0') ++length;
    // The length is at most size - 1, so a 32-byte field takes 31 characters and the NUL still
    // fits.
    std::memcpy(field, text, length);
  }
  field[length] = '\0';
}

CModule::CModule() { CopyText(name, sizeof name, "CMODULE_0000"); }

CModule::~CModule() = default;

void CModule::SetModuleName(const char* text) { CopyText(name, sizeof name, text); }

std::int32_t CModule::SetError(StatusCode status) {
  // Count and status are stored before the shell is called, so they stand whatever it answers.
  ++errorCount;
  lastError = status;
  ErrorRecord record{};
  record.status = status;
  return HWLI_setError(&record);
}

void CModule::ListServices(ServiceListEntry* entries) {
  for (std::size_t i = 0; i < services.size(); ++i) {
    CopyText(entries[i].name, sizeof entries[i].name, services[i]->GetName());
    entries[i].attribute = services[i]->GetAttribute();
    entries[i].serviceIndex = services[i]->GetIndex();
  }
}

StatusCode CModule::SupportsCommand(std::int32_t serviceIndex, std::uint32_t code) {
  for (CService* service : services) {
    if (service->GetIndex() == serviceIndex) return service->IsCmdSupported(code);
  }
  return ERR_CMD_UNSUPPORTED;
}

StatusCode CModule::CallBase(std::uint32_t, RegRequest*) { return SIDE_OK; }

}  // namespace sidedrv
