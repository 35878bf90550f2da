// The index from command code to descriptor: the first descriptor
// registered for a code answers it, however many follow and however the
// table has grown in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/command_index.h"
#include "common/service.h"

namespace {

using sidedrv::CmdEntry;
using sidedrv::CommandIndex;

TEST(CommandIndex, AnEmptyIndexKnowsNoCode) {
  CommandIndex index;
  EXPECT_EQ(index.Find(0), nullptr);
  EXPECT_EQ(index.Find(0x160B), nullptr);
}

TEST(CommandIndex, TheFirstDescriptorOfACodeAnswersItThroughEveryGrowth) {
  // 200 codes, each registered three times: at once, again after the table
  // has grown several times, and once more at the end. Codes that share
  // their low bits and their hash buckets are mixed in.
  constexpr std::uint32_t kCodes = 200;
  std::vector<CmdEntry> first(kCodes), second(kCodes), third(kCodes);
  auto codeOf = [](std::uint32_t i) { return i % 2 == 0 ? 0x1600u + i : i << 16; };
  CommandIndex index;
  for (std::uint32_t i = 0; i < kCodes; ++i) {
    first[i].code = second[i].code = third[i].code = codeOf(i);
    index.Add(codeOf(i), &first[i]);
    if (i >= 50) index.Add(codeOf(i - 50), &second[i - 50]);
  }
  for (std::uint32_t i = kCodes - 50; i < kCodes; ++i) index.Add(codeOf(i), &second[i]);
  for (std::uint32_t i = 0; i < kCodes; ++i) index.Add(codeOf(i), &third[i]);
  for (std::uint32_t i = 0; i < kCodes; ++i) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << codeOf(i));
    EXPECT_EQ(index.Find(codeOf(i)), &first[i]);
  }
  for (std::uint32_t missing : {0u, 1u, 0x1601u, 0x15FFu, 0xFFFFFFFFu, 201u << 16}) {
    EXPECT_EQ(index.Find(missing), nullptr) << "code 0x" << std::hex << missing;
  }
}

}  // namespace
