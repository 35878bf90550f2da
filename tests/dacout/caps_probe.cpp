/*
 * Clears the trace, runs one availability query and counts its register writes and FIFO reads; a
 * second helper sets up another module under a given service name.
 */
#include "caps_probe.h"

#include <gtest/gtest.h>

namespace dactest {

CapsOutcome QueryCaps(testsupport::AttachedModule& env) {
  env.Board().ClearTrace();
  std::uint32_t caps[2] = {};
  CapsOutcome outcome;
  // A failed query returns the zero defaults.
  if (env.Caps(caps) != SIDE_OK) return outcome;
  outcome.available = caps[0];
  outcome.attribute = caps[1];
  for (const emu::TraceEntry& entry : env.Board().Requests()) {
    if (entry.op == REG_WRITE_INDIRECT) ++outcome.writes;
    if (entry.op == REG_READ_INDIRECT && (entry.reg == REG_FIFO_WIDTH || entry.reg == REG_FIFO_DEPTH)) {
      ++outcome.fifoReads;
    }
  }
  return outcome;
}

std::unique_ptr<testsupport::AttachedModule> SameService(const std::string& name,
                                                         const emu::BoardConfig& config) {
  auto env = std::make_unique<testsupport::AttachedModule>(config);
  // ASSERT_* needs a function returning void, so a failed step is only recorded here.
  EXPECT_EQ(env->CreateData(nullptr, {}), 0xFFFF);
  EXPECT_EQ(env->Attach(), SIDE_OK);
  EXPECT_EQ(env->Module().NameServices({{name, env->ServiceIndex()}}), SIDE_OK);
  return env;
}

}  // namespace dactest
