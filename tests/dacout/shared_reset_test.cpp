// The first-use reset runs once per life of the shared block, for every
// module that sets up the same service of the same submodule (same service
// name, same pid).
#include <gtest/gtest.h>

#include <string>

#include "caps_probe.h"

namespace dactest {
namespace {

TEST(DacSharedReset, OnlyTheFirstModuleOfAServiceRunsTheReset) {
  auto first = NamedModule();
  const CapsOutcome a = QueryCaps(*first);
  EXPECT_EQ(a.available, 1u);
  EXPECT_EQ(a.writes, kResetWrites);
  EXPECT_EQ(a.fifoReads, 2u);

  auto second = SameService(first->ServiceName(), BoardAt());
  const CapsOutcome b = QueryCaps(*second);
  EXPECT_EQ(b.available, 1u);
  EXPECT_EQ(b.attribute, 0x1415u);
  EXPECT_EQ(b.writes, 0u) << "the shared block says the reset is done";
  EXPECT_EQ(b.fifoReads, 0u);

  // Another submodule (another pid) has a block of its own.
  emu::BoardConfig otherPid = BoardAt();
  otherPid.pid = kPid + 1;
  auto other = SameService(first->ServiceName(), otherPid);
  EXPECT_EQ(QueryCaps(*other).writes, kResetWrites);

  // Once every holder is gone the block goes with them; the next set-up
  // starts afresh and resets again.
  const std::string name = first->ServiceName();
  first.reset();
  second.reset();
  auto third = SameService(name, BoardAt());
  const CapsOutcome c = QueryCaps(*third);
  EXPECT_EQ(c.available, 1u);
  EXPECT_EQ(c.writes, kResetWrites);
}

}  // namespace
}  // namespace dactest
