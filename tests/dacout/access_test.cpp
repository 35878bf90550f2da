// Which commands run under read-only access, and the answer to a null
// argument block.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dac_env.h"

namespace dactest {
namespace {

// Runs each code from DACCMD_SET_LEAD to DACCMD_PULSE_WAIT twice, each time on a fresh module,
// once with normal and once with read-only access, and compares status, register trace and
// argument block of the two runs. The array below decides which outcome a code is held to under
// read-only access. Two further tests send a null argument block, which commands with arguments
// refuse and commands without them accept.
constexpr std::uint32_t kReadableCommands[] = {
    DACCMD_GET_LEAD,   DACCMD_GET_WORD16, DACCMD_GET_SWITCH, DACCMD_GET_LEADFIELDS,
    DACCMD_GET_STATUS, DACCMD_GET_BLOCK,  DACCMD_CHIP_READ,
};

bool Readable(std::uint32_t code) {
  return std::find(std::begin(kReadableCommands), std::end(kReadableCommands), code) !=
         std::end(kReadableCommands);
}

// RunOnce: one command on a fresh started module whose DAC block leads; the
// status, the trace and the argument block afterwards.
struct Outcome {
  std::int32_t status;
  std::vector<Row> trace;
  ArgWords args;
};

Outcome RunOnce(std::uint32_t code, std::uint32_t access) {
  auto env = StartedModule();
  env->Board().SetIndirect(kDac, 0, 0x10);
  env->Board().SetIndirect(kDac, 5, 0x1234);
  // Zero words: a null data pointer of size 0 for DACCMD_WRITE_DATA, select
  // and address 0 for the chip commands.
  ArgWords args{};
  Outcome outcome;
  // The trace is not cleared before the command, so the check that a refused command leaves it
  // empty relies on StartedModule handing over an empty trace and on the two presets adding no
  // row.
  outcome.status = env->Command(code, args.data(), access);
  outcome.trace = ToRows(env->Board().Trace());
  outcome.args = args;
  return outcome;
}

TEST(DacAccess, ReadOnlyAccessRunsTheSevenReadingCommandsAndRefusesTheOthers) {
  // The loop counts through the numeric values, so the codes between these two ends must have no
  // gaps: each value has to answer SIDE_OK under normal access.
  for (std::uint32_t code = DACCMD_SET_LEAD; code <= DACCMD_PULSE_WAIT; ++code) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << code);
    const Outcome normal = RunOnce(code, ACCESS_NORMAL);
    const Outcome readOnly = RunOnce(code, ACCESS_READONLY);
    EXPECT_EQ(normal.status, SIDE_OK);
    if (Readable(code)) {
      EXPECT_EQ(readOnly.status, SIDE_OK);
      EXPECT_EQ(readOnly.trace, normal.trace) << "the command runs as under normal access";
      EXPECT_EQ(readOnly.args, normal.args);
    } else {
      EXPECT_EQ(readOnly.status, ERR_READ_ONLY_ACCESS);
      EXPECT_TRUE(readOnly.trace.empty()) << "a refused command touches no register";
      EXPECT_EQ(readOnly.args, ArgWords{});
      // Without this check an empty trace under read-only access would prove nothing, as the
      // command might have no register work at all.
      EXPECT_FALSE(normal.trace.empty()) << "every state-changing command has register work";
    }
  }
}

TEST(DacAccess, NullArgumentBlockIsRefusedBeforeAnyRegisterIsTouched) {
  constexpr std::uint32_t kWithBlock[] = {
      SVC_CMD_GETCAPS,       SVC_CMD_GETBLOCK,      DACCMD_SET_LEAD,         DACCMD_GET_LEAD,
      DACCMD_SET_WORD16,     DACCMD_GET_WORD16,     DACCMD_SET_SWITCH,       DACCMD_GET_SWITCH,
      DACCMD_SET_LEADFIELDS, DACCMD_GET_LEADFIELDS, DACCMD_GET_STATUS,       DACCMD_WRITE_DATA,
      DACCMD_GET_BLOCK,      DACCMD_CHIP_WRITE,     DACCMD_CHIP_READ,        DACCMD_SET_SEL0,
      DACCMD_SET_SEL1,       DACCMD_CHIP_SET_BANK,  DACCMD_CHIP_SET_CONTROL,
  };
  for (std::uint32_t code : kWithBlock) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << code);
    // No availability query has run on this module, so the DAC block is still unknown and the null
    // check has to come first.
    auto env = NamedModule();
    EXPECT_EQ(env->Command(code, nullptr), ERR_NULL_POINTER);
    EXPECT_TRUE(env->Board().Trace().empty());
  }
}

TEST(DacAccess, CommandsWithoutArgumentsRunWithANullBlock) {
  constexpr std::uint32_t kWithout[] = {DACCMD_PULSE_BIT1, DACCMD_START, DACCMD_STOP,
                                        DACCMD_STROBE,     DACCMD_RESET, DACCMD_PULSE_WAIT};
  for (std::uint32_t code : kWithout) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << code);
    auto env = StartedModule();
    EXPECT_EQ(env->Command(code, nullptr), SIDE_OK);
    // SIDE_OK alone could also come from a command that did nothing.
    EXPECT_FALSE(env->Board().Requests().empty());
  }
}

}  // namespace
}  // namespace dactest
