// The roles a child process plays: some through the platform layer alone,
// some as a second user of a service of the driver.
#include "child_roles.h"

#include <cstdint>
#include <cstdlib>

#include "platform/kernel.h"
#include "service_objects.h"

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

// service-caps SERVICE: a module on its own board names its service
// SERVICE and asks for its capabilities. Answers 1 if that ran the first-use
// reset (the block was fresh), 0 if another process had run it, 2 if the
// service is not available, 3 on a failed step.
int ServiceCaps(int argc, char** argv) {
  if (argc != 1) return kRoleBadArguments;
  HookedModule module;
  if (module.Ready(argv[0]) < 0) return 3;
  std::uint32_t caps[2] = {0, 0};
  if (module.Caps(caps) < 0) return 3;
  if (caps[0] != 1) return 2;
  return CountWrites(module.Board()) != 0 ? 1 : 0;
}

// service-stall SERVICE EVENT: a module names its service SERVICE and asks
// for its capabilities; in the command's first register request it sets
// EVENT and stops there, holding the service, until it is killed.
int ServiceStall(int argc, char** argv) {
  if (argc != 2) return kRoleBadArguments;
  HookedModule module;
  if (module.Ready(argv[0]) < 0) return 3;
  const std::string event = argv[1];
  module.Board().SetHook([event] {
    SignalEvent(event.c_str());
    Sleep(INFINITE);
  });
  std::uint32_t caps[2] = {0, 0};
  module.Caps(caps);
  return 3;
}

}  // namespace

const ChildRoleEntry kChildRoles[] = {
    {"probe-mutex", ProbeMutex},   {"hold-mutex", HoldMutex},       {"bump-block", BumpBlock},
    {"service-caps", ServiceCaps}, {"service-stall", ServiceStall},
};
const std::size_t kChildRoleCount = sizeof kChildRoles / sizeof kChildRoles[0];

}  // namespace wintest
