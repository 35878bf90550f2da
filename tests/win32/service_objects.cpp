/*
 * Names a service's kernel objects, tests who holds a mutex, counts register writes and drives one
 * module. Ready must succeed before Caps: it creates the module, attaches it to the board and
 * registers the service under index 1, which Caps then queries.
 */
#include "service_objects.h"

#include <cstdio>
#include <thread>

#include "support/driver_env.h"

namespace wintest {

std::string ServiceObjectName(const char* kind, const std::string& service, std::uint32_t pid) {
  char name[128];
  // The pid is printed signed, so 0xFFFFFFFF ends the name in "_-1".
  std::snprintf(name, sizeof name, "%s_%s_%d", kind, service.c_str(),
                static_cast<int>(static_cast<std::int32_t>(pid)));
  return name;
}

bool HeldElsewhere(const std::string& mutexName) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
  if (mutex == nullptr) return false;
  DWORD wait = WAIT_FAILED;
  // A thread that owns a Windows mutex can take it again, so the zero wait runs on a fresh thread;
  // on the caller's own it would succeed. An abandoned wait also grants ownership and must be
  // released.
  std::thread probe([&] {
    wait = WaitForSingleObject(mutex, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex);
  });
  probe.join();
  CloseHandle(mutex);
  return wait == WAIT_TIMEOUT;
}

std::size_t CountWrites(const emu::Board& board) {
  std::size_t writes = 0;
  for (const emu::TraceEntry& entry : board.Requests()) {
    if (entry.op == REG_WRITE_INDIRECT || entry.op == REG_WRITE_BLOCK) ++writes;
  }
  return writes;
}

HookedModule::HookedModule() : module_(testsupport::Driver()) {}

std::int32_t HookedModule::Ready(const std::string& service) {
  const std::int32_t created = module_.CreateData(nullptr, {});
  if (!module_.Created()) return created;
  const std::int32_t attached = module_.Attach(board_.BaseObject(), &emu::Board::BaseEntry, "DAC0");
  if (attached < 0) return attached;
  return module_.NameServices({{service, 1}});
}

std::int32_t HookedModule::Caps(std::uint32_t* words) { return module_.Service(1, SVC_CMD_GETCAPS, words); }

}  // namespace wintest
