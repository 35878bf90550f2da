// tests/spine/use_service.h - what the unload tests' worker threads do
// before the driver goes.
#ifndef TESTS_SPINE_USE_SERVICE_H
#define TESTS_SPINE_USE_SERVICE_H

#include <cstdint>

#include "emu/board.h"
#include "host/driver_library.h"
#include "support/driver_env.h"

namespace spinetest {

// Sets up a module of `driver` on a board of its own, sends the service one
// command on the calling thread (which takes the service mutex there, so
// that the driver keeps per-thread state for it) and destroys the module;
// answers the command's status.
inline std::int32_t UseTheServiceOnce(const host::DriverLibrary& driver) {
  emu::Board board;
  host::ModuleHandle module(driver);
  module.CreateAuto(nullptr, nullptr);
  module.Attach(board.BaseObject(), &emu::Board::BaseEntry, "DAC0");
  module.NameServices({{testsupport::UniqueServiceName(), 1}});
  std::uint32_t caps[2] = {};
  return module.Service(1, SVC_CMD_GETCAPS, caps);
}

}  // namespace spinetest

#endif  // TESTS_SPINE_USE_SERVICE_H
