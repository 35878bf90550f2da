// The DAC service as the module creates it: its name and attribute word in
// the service list, and the commands it knows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dac_env.h"

namespace dactest {
namespace {

// The list is read straight after CreateData, before Attach and NameService, so the entry still
// carries serviceIndex -1 while its name and attribute are already in place.
TEST(DacConstruction, ServiceIsListedAsDacoutWithItsAttributeBeforeItIsNamed) {
  testsupport::AttachedModule env(BoardAt());
  ASSERT_EQ(env.CreateData(nullptr, {}), 0xFFFF);
  std::vector<ServiceListEntry> entries;
  ASSERT_EQ(env.Module().ListServices(&entries), SIDE_OK);
  ASSERT_EQ(entries.size(), 1u) << "the module offers one service";
  EXPECT_STREQ(entries[0].name, "DACOUT");
  EXPECT_EQ(entries[0].attribute, 0x1415u);
  EXPECT_EQ(entries[0].serviceIndex, -1);
}

TEST(DacConstruction, ServiceKnowsTheFourBaseCommandsAndTheTwentyThreeOwnOnes) {
  auto env = NamedModule();
  std::vector<std::uint32_t> known = {SVC_CMD_GETCAPS, SVC_CMD_BASE2, SVC_CMD_BASE3, SVC_CMD_GETBLOCK};
  for (std::uint32_t code = DACCMD_SET_LEAD; code <= DACCMD_PULSE_WAIT; ++code) {
    known.push_back(code);
  }
  for (std::uint32_t code : known) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << code);
    EXPECT_EQ(env->Module().IsSupported(env->ServiceIndex(), code), SIDE_OK);
  }
  for (std::uint32_t code : {0u, 5u, 0x15FFu, 0x1617u, 0x1700u}) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << code);
    EXPECT_EQ(env->Module().IsSupported(env->ServiceIndex(), code), ERR_CMD_UNSUPPORTED);
    std::uint32_t args[8] = {};
    EXPECT_EQ(env->Command(code, args), ERR_CMD_UNSUPPORTED);
  }
  EXPECT_TRUE(env->Board().Trace().empty()) << "creation and naming touch no register";
}

}  // namespace
}  // namespace dactest
