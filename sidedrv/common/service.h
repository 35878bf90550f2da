// sidedrv/common/service.h - CService, the base of every service.
//
// A service has a name, an attribute word and a serviceIndex, a list of
// command descriptors, and two named kernel objects that every process using
// the same service of the same submodule shares: a mutex that serialises its
// commands and a small shared block that starts with the service's record.
//
// Order of the virtual operations (hosts reach PropDlg through the fifth):
//   destructor, InitShared, SetUserWord, IsCmdSupported, PropDlg,
//   GetCaps, BaseCmd2, BaseCmd3, GetBlockNum
#ifndef SIDEDRV_COMMON_SERVICE_H
#define SIDEDRV_COMMON_SERVICE_H

#include <cstdint>

#include "common/command_index.h"
#include "common/status.h"
#include "platform/kernel.h"

namespace sidedrv {

class CModule;
class CService;

// CMDF_READONLY: the command may run under ACCESS_READONLY.
inline constexpr std::uint32_t CMDF_READONLY = 1u;

// Handler: (module that routed the command, reply pair, code as received,
// argument block) -> status. A derived service's handlers are bound with
// static_cast to this type. Services call the first parameter
// `routingModule` throughout; `module` is the member naming their owner.
using Handler = StatusCode (CService::*)(CModule* routingModule, SideReplyPair* reply, std::uint32_t code,
                                         void* args);

// CmdEntry describes one command of a service class. The descriptors are
// constants with static storage, shared by every instance of the class; the
// handler is fixed when the program is built, so registering a descriptor
// writes nothing into it.
struct CmdEntry {
  std::uint32_t code;
  std::uint32_t flags;
  Handler handler;
};

class CService {
 public:
  // CService: with number -1 the service bears `baseName` and has no shared
  // state yet; otherwise it is named "<baseName><number>" and sets up its
  // shared state at once from `record`.
  CService(std::int32_t serviceIndex, const char* baseName, std::int32_t number, CModule* module,
           const void* record, std::uint32_t length);
  virtual ~CService();
  CService(const CService&) = delete;
  CService& operator=(const CService&) = delete;

  // InitShared creates or opens the service's named mutex and shared block
  // (L + 36 bytes); the process that creates the block copies the record
  // into it and fills the tail. A second call creates nothing new. An
  // object that cannot be created, opened or mapped is reported through the
  // shell with its name and the system's reason, and recorded on the
  // module as ERR_SERVICE_LOCKED_OUT; the service then has no shared state
  // (no mutex: its commands answer ERR_SERVICE_LOCKED_OUT; no block: it is
  // not available), and the next call tries again.
  virtual void InitShared(const void* record, std::uint32_t length);
  // SetUserWord accepts a word that no operation of this driver reads, and
  // keeps nothing of it.
  virtual void SetUserWord(std::uint32_t value);
  // IsCmdSupported: SIDE_OK if a descriptor carries `code`.
  virtual StatusCode IsCmdSupported(std::uint32_t code);
  // PropDlg: the service has no property dialog; SIDE_OK.
  virtual StatusCode PropDlg(void* module, std::uint32_t parameter);
  // Base command 1: word 0 := available, word 1 := attribute.
  virtual StatusCode GetCaps(CModule* routingModule, SideReplyPair* reply, std::uint32_t code, void* args);
  // Base command 2: nothing to do.
  virtual StatusCode BaseCmd2(CModule* routingModule, SideReplyPair* reply, std::uint32_t code, void* args);
  // Base command 3: registered but not carried out.
  virtual StatusCode BaseCmd3(CModule* routingModule, SideReplyPair* reply, std::uint32_t code, void* args);
  // Base command 4: not carried out by the base class.
  virtual StatusCode GetBlockNum(CModule* routingModule, SideReplyPair* reply, std::uint32_t code,
                                 void* args);

  // Dispatch looks `code` up, refuses a command without CMDF_READONLY under
  // ACCESS_READONLY, and runs its handler holding the service mutex. Once
  // InitShared has run, a command that cannot have the mutex (refused, or
  // its wait failed) does not run: ERR_SERVICE_LOCKED_OUT. The mutex is
  // released also when the handler is left by an exception (one thrown by
  // the base module's callback), which then goes on to the caller.
  StatusCode Dispatch(CModule* routingModule, std::uint32_t code, std::uint32_t accessMode, void* args,
                      SideReplyPair* reply);

  const char* GetName() const { return name; }
  void SetName(const char* text);
  std::uint32_t GetAttribute() const { return attribute; }
  std::int32_t GetIndex() const { return serviceIndex; }
  void SetIndex(std::int32_t index) { serviceIndex = index; }
  std::uint32_t IsAvailable() const { return available; }

  // The shared block (null until set up) and the mutex handle.
  std::uint8_t* SharedBlock() const { return static_cast<std::uint8_t*>(sharedBlock); }
  platform::KernelHandle MutexHandle() const { return mutex; }

 protected:
  // AddCmd appends a descriptor; no check for a code already present (the
  // first one registered carries the code).
  void AddCmd(const CmdEntry* entry);
  // Lookup: the first registered descriptor with `code`, or null.
  const CmdEntry* Lookup(std::uint32_t code) const { return cmdIndex.Find(code); }
  CModule* OwningModule() const { return module; }

  char name[16];
  std::uint32_t attribute = 0;
  std::int32_t serviceIndex = -1;
  std::uint32_t available = 0;
  CModule* module = nullptr;
  void* sharedBlock = nullptr;
  platform::KernelHandle mapping = nullptr;
  platform::KernelHandle mutex = nullptr;
  // InitShared has run: from then on Dispatch runs no command without the
  // mutex.
  bool sharedSetUp = false;

 private:
  // The registered descriptors indexed by code, the first registered kept
  // for each code.
  CommandIndex cmdIndex;
  // The four base commands; each handler calls its virtual operation, so
  // the most derived override runs.
  static const CmdEntry kBaseCommands[4];
};

// Dispatch is defined here so that routing can take it in: it runs on
// every command.
inline StatusCode CService::Dispatch(CModule* routingModule, std::uint32_t code, std::uint32_t accessMode,
                                     void* args, SideReplyPair* reply) {
  const CmdEntry* entry = Lookup(code);
  if (entry == nullptr) return ERR_CMD_UNSUPPORTED;
  if (accessMode == ACCESS_READONLY && (entry->flags & CMDF_READONLY) == 0) {
    return ERR_READ_ONLY_ACCESS;
  }
  if (mutex == nullptr) {
    // Once the shared state is set up, no command runs without the mutex:
    // one that was refused (another user's object under its name) or
    // cannot be had (a forked child that could not hold it) stops them all.
    if (sharedSetUp) return ERR_SERVICE_LOCKED_OUT;
    return (this->*(entry->handler))(routingModule, reply, code, args);
  }
  // A mutex abandoned by a process that ended holding it is simply taken
  // over.
  const platform::ScopedMutexHold hold(mutex);
  if (!hold.Held()) return ERR_SERVICE_LOCKED_OUT;
  return (this->*(entry->handler))(routingModule, reply, code, args);
}

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_SERVICE_H
