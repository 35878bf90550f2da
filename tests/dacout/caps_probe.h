// tests/dacout/caps_probe.h - one availability query and what the board
// saw of it, for the tests of the once-per-shared-block reset.
#ifndef TESTS_DACOUT_CAPS_PROBE_H
#define TESTS_DACOUT_CAPS_PROBE_H

#include <cstdint>
#include <memory>
#include <string>

#include "dac_env.h"

namespace dactest {

// The writes of a first-use reset.
inline constexpr std::uint32_t kResetWrites = 35;

struct CapsOutcome {
  std::uint32_t available = 0;
  std::uint32_t attribute = 0;
  std::uint32_t writes = 0;     // register writes the query issued
  std::uint32_t fifoReads = 0;  // reads of the FIFO geometry
};

// QueryCaps: base command 1 on `env`, with what the board saw of it.
CapsOutcome QueryCaps(testsupport::AttachedModule& env);

// SameService: a module on its own board of `config` whose service is given
// `name`, as a second user of the same submodule sets it up.
std::unique_ptr<testsupport::AttachedModule> SameService(const std::string& name,
                                                         const emu::BoardConfig& config);

}  // namespace dactest

#endif  // TESTS_DACOUT_CAPS_PROBE_H
