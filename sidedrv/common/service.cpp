#include "service.h"

#include <cstdio>
#include <cstring>

#include "module.h"

namespace sidedrv {

// A member-function pointer to a virtual operation calls the most derived
// override of the object it is applied to.
const CmdEntry CService::kBaseCommands[4] = {
    {SVC_CMD_GETCAPS, CMDF_READONLY, &CService::GetCaps},
    {SVC_CMD_BASE2, CMDF_READONLY, &CService::BaseCmd2},
    {SVC_CMD_BASE3, CMDF_READONLY, &CService::BaseCmd3},
    {SVC_CMD_GETBLOCK, CMDF_READONLY, &CService::GetBlockNum},
};

CService::CService(std::int32_t index, const char* baseName, std::int32_t number,
                   CModule* owner, const void* record, std::uint32_t length)
    : module(owner) {
  if (number == -1) {
    CopyText(name, sizeof name, baseName);
  } else {
    std::snprintf(name, sizeof name, "%s%d", baseName != nullptr ? baseName : "",
                  static_cast<int>(number));
    InitShared(record, length);
  }
  attribute = 0;
  serviceIndex = index;
  for (std::int32_t& word : reserved) word = -1;
  available = 0;
  for (const CmdEntry& entry : kBaseCommands) AddCmd(&entry);
}

CService::~CService() {
  if (mutex != nullptr) platform::CloseKernelHandle(mutex);
  if (sharedBlock != nullptr) platform::UnmapView(sharedBlock);
  if (mapping != nullptr) platform::CloseKernelHandle(mapping);
}

void CService::SetName(const char* text) { CopyText(name, sizeof name, text); }

void CService::SetUserWord(std::uint32_t value) { userWord = value; }

void CService::AddCmd(const CmdEntry* entry) { cmdList.push_back(entry); }

const CmdEntry* CService::Lookup(std::uint32_t code) const {
  for (const CmdEntry* entry : cmdList) {
    if (entry->code == code) return entry;
  }
  return nullptr;
}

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

StatusCode CService::BaseCmd3(CModule*, SideReplyPair*, std::uint32_t, void*) {
  return ERR_CMD_UNSUPPORTED;
}

StatusCode CService::GetBlockNum(CModule*, SideReplyPair*, std::uint32_t, void*) {
  return ERR_CMD_UNSUPPORTED;
}

StatusCode CService::Dispatch(CModule* routingModule, std::uint32_t code,
                              std::uint32_t accessMode, void* args, SideReplyPair* reply) {
  const CmdEntry* entry = Lookup(code);
  if (entry == nullptr) return ERR_CMD_UNSUPPORTED;
  if (accessMode == ACCESS_READONLY && (entry->flags & CMDF_READONLY) == 0) {
    return ERR_READ_ONLY_ACCESS;
  }
  // A mutex abandoned by a process that ended holding it is simply taken
  // over. Once the shared state is set up, no command runs without the
  // mutex: one that was refused (another user's object under its name) or
  // cannot be had (a forked child that could not hold it) stops them all.
  if (mutex == nullptr && sharedSetUp) return ERR_SERVICE_LOCKED_OUT;
  platform::MutexHold hold;
  if (mutex != nullptr) {
    hold = platform::TakeMutex(mutex);
    if (hold.outcome == platform::WaitOutcome::Failed) return ERR_SERVICE_LOCKED_OUT;
  }
  const StatusCode status = (this->*(entry->handler))(routingModule, reply, code, args);
  if (mutex != nullptr) platform::ReleaseMutexHold(mutex, hold.token);
  return status;
}

}  // namespace sidedrv
