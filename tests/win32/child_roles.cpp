// The roles a child process plays, through the platform layer only.
#include "child_roles.h"

#include <cstdint>
#include <cstdlib>

#include "platform/kernel.h"

namespace wintest {
namespace {

namespace platform = sidedrv::platform;

// probe-mutex NAME: 1 if another process holds the mutex, 0 if this one
// could take it (and gave it back).
int ProbeMutex(int argc, char** argv) {
  if (argc != 1) return kRoleBadArguments;
  platform::KernelHandle mutex = platform::CreateNamedMutex(argv[0]);
  if (mutex == nullptr) return kRoleObjectFailed;
  const DWORD wait = WaitForSingleObject(mutex, 0);
  int answer = kRoleObjectFailed;
  if (wait == WAIT_TIMEOUT) answer = 1;
  if (wait == WAIT_OBJECT_0) {
    answer = platform::ReleaseNamedMutex(mutex) ? 0 : kRoleObjectFailed;
  }
  platform::CloseKernelHandle(mutex);
  return answer;
}

// hold-mutex NAME EVENT: takes the mutex, sets the event and waits to be
// killed.
int HoldMutex(int argc, char** argv) {
  if (argc != 2) return kRoleBadArguments;
  platform::KernelHandle mutex = platform::CreateNamedMutex(argv[0]);
  if (mutex == nullptr) return kRoleObjectFailed;
  if (platform::WaitMutex(mutex) != platform::WaitOutcome::Acquired) return kRoleObjectFailed;
  if (!SignalEvent(argv[1])) return kRoleObjectFailed;
  Sleep(INFINITE);
  return 0;
}

// bump-block NAME SIZE: opens the block that the parent made, writes byte 0
// plus one into byte 1 and answers byte 0; 100 if the block was not there.
int BumpBlock(int argc, char** argv) {
  if (argc != 2) return kRoleBadArguments;
  const auto size = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const platform::MappingResult mapping = platform::CreateNamedMapping(argv[0], size);
  if (mapping.handle == nullptr) return kRoleObjectFailed;
  auto* view = static_cast<std::uint8_t*>(platform::MapWholeView(mapping.handle));
  if (view == nullptr) return kRoleObjectFailed;
  int answer = 100;
  if (mapping.alreadyExisted) {
    view[1] = static_cast<std::uint8_t>(view[0] + 1);
    answer = view[0];
  }
  platform::UnmapView(view);
  platform::CloseKernelHandle(mapping.handle);
  return answer;
}

}  // namespace

const ChildRoleEntry kChildRoles[] = {
    {"probe-mutex", ProbeMutex},
    {"hold-mutex", HoldMutex},
    {"bump-block", BumpBlock},
};
const std::size_t kChildRoleCount = sizeof kChildRoles / sizeof kChildRoles[0];

}  // namespace wintest
