#include "dac_env.h"

#include <gtest/gtest.h>

#include "mdacout_internal/little_endian.h"

namespace dactest {

emu::BoardConfig BoardAt(std::int32_t main, std::int32_t dac) {
  emu::BoardConfig config;
  config.mainBlock = main;
  config.dacBlock = dac;
  config.fifoWidthBits = kFifoWidthBits;
  config.fifoDepth = kFifoDepth;
  config.pid = kPid;
  return config;
}

std::unique_ptr<testsupport::AttachedModule> NamedModule(const std::vector<InitRecord>& records,
                                                         const emu::BoardConfig& config) {
  auto env = std::make_unique<testsupport::AttachedModule>(config);
  // These checks are EXPECT rather than ASSERT because a function that returns a value cannot use
  // ASSERT. A failed step is reported and the module is still handed back.
  EXPECT_EQ(env->CreateData(nullptr, records), 0xFFFF) << "the module is created";
  EXPECT_EQ(env->Attach(), SIDE_OK);
  EXPECT_EQ(env->NameService(), SIDE_OK);
  env->Board().ClearTrace();
  return env;
}

std::unique_ptr<testsupport::AttachedModule> StartedModule(const std::vector<InitRecord>& records,
                                                           const emu::BoardConfig& config) {
  auto env = NamedModule(records, config);
  std::uint32_t caps[2] = {};
  EXPECT_EQ(env->Caps(caps), SIDE_OK);
  // Block 0 is a valid position, so only a negative number counts as not fitted. With BoardAt(-1,
  // 9) the query must still succeed but report availability 0.
  const bool bothFitted = config.mainBlock >= 0 && config.dacBlock >= 0;
  EXPECT_EQ(caps[0], bothFitted ? 1u : 0u) << "availability as the board is fitted";
  env->Board().ClearTrace();
  return env;
}

std::vector<Row> IdReads(const emu::Board& board, std::int32_t last) {
  std::vector<Row> rows;
  // The range includes `last`: 2 gives rows for blocks 0, 1 and 2, and -1 gives none. Values are
  // taken from the board at the time of the call.
  for (std::int32_t block = 0; block <= last; ++block) {
    rows.push_back(Read(block, REG_BLOCK_ID, board.Indirect(block, REG_BLOCK_ID)));
  }
  return rows;
}

std::vector<Row> FirstUseWrites(std::int32_t main, std::int32_t dac) {
  // Order matters because ExpectTrace compares row by row: 1 to register 0, zeros to registers 1
  // to 31, 0 to register 0, then 2 to register 4 of each block. That is 1 + 31 + 1 + 2 = 35 rows.
  std::vector<Row> rows{Write(dac, 0, 1)};
  for (std::uint32_t reg = 1; reg <= 31; ++reg) rows.push_back(Write(dac, reg, 0));
  rows.push_back(Write(dac, 0, 0));
  rows.push_back(Write(dac, 4, 2));
  rows.push_back(Write(main, 4, 2));
  return rows;
}

ArgWords ArgBlock(const std::vector<std::uint32_t>& leading) {
  ArgWords words;
  words.fill(kUntouched);
  // Words beyond the eighth are dropped. ArgBlock({5}) gives 5 followed by seven kUntouched words.
  for (std::size_t i = 0; i < leading.size() && i < words.size(); ++i) words[i] = leading[i];
  return words;
}

std::uint32_t SharedWord(const testsupport::AttachedModule& env, std::uint32_t offset) {
  const std::vector<std::uint8_t> bytes = env.SharedBlockBytes(kPid);
  // A missing block and one too short for four bytes at `offset` both end here. The 0 returned is
  // only a filler, since the test has already been marked as failed.
  if (bytes.size() < offset + 4) {
    ADD_FAILURE() << "the shared block " << env.ServiceName() << " is not there";
    return 0;
  }
  return sidedrv::ReadU32LE(bytes.data() + offset);
}

}  // namespace dactest
