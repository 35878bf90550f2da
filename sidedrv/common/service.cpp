#include "common/service.h"

#include <cstdio>
#include <cstring>

#include "common/module.h"

namespace sidedrv {

// A member-function pointer to a virtual operation calls the most derived
// override of the object it is applied to.
const CmdEntry CService::kBaseCommands[4] = {
    {SVC_CMD_GETCAPS, CMDF_READONLY, &CService::GetCaps},
    {SVC_CMD_BASE2, CMDF_READONLY, &CService::BaseCmd2},
    {SVC_CMD_BASE3, CMDF_READONLY, &CService::BaseCmd3},
    {SVC_CMD_GETBLOCK, CMDF_READONLY, &CService::GetBlockNum},
};

CService::CService(std::int32_t index, const char* baseName, std::int32_t number, CModule* owner,
                   const void* record, std::uint32_t length)
    : module(owner) {
  if (number == -1) {
    CopyText(name, sizeof name, baseName);
  } else {
    std::snprintf(name, sizeof name, "%s%d", baseName != nullptr ? baseName : "", static_cast<int>(number));
    InitShared(record, length);
  }
  attribute = 0;
  serviceIndex = index;
  available = 0;
  for (const CmdEntry& entry : kBaseCommands) AddCmd(&entry);
}

CService::~CService() {
  if (mutex != nullptr) platform::CloseKernelHandle(mutex);
  if (sharedBlock != nullptr) platform::UnmapView(sharedBlock);
  if (mapping != nullptr) platform::CloseKernelHandle(mapping);
}

void CService::SetName(const char* text) { CopyText(name, sizeof name, text); }

void CService::SetUserWord(std::uint32_t) {}

void CService::AddCmd(const CmdEntry* entry) { cmdIndex.Add(entry->code, entry); }

StatusCode CService::IsCmdSupported(std::uint32_t code) {
  return Lookup(code) != nullptr ? SIDE_OK : ERR_CMD_UNSUPPORTED;
}

StatusCode CService::PropDlg(void*, std::uint32_t) { return SIDE_OK; }

StatusCode CService::GetCaps(CModule*, SideReplyPair*, std::uint32_t, void* args) {
  if (args == nullptr) return ERR_NULL_POINTER;
  auto* words = static_cast<std::uint32_t*>(args);
  words[0] = available;
  words[1] = attribute;
  return SIDE_OK;
}

StatusCode CService::BaseCmd2(CModule*, SideReplyPair*, std::uint32_t, void*) { return SIDE_OK; }

StatusCode CService::BaseCmd3(CModule*, SideReplyPair*, std::uint32_t, void*) { return ERR_CMD_UNSUPPORTED; }

StatusCode CService::GetBlockNum(CModule*, SideReplyPair*, std::uint32_t, void*) {
  return ERR_CMD_UNSUPPORTED;
}

}  // namespace sidedrv
