// The availability query (base command 1): the two block searches, the
// first-use reset with its FIFO measurement, and the block-number queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac_env.h"
#include "platform/kernel.h"

namespace dactest {
namespace {

// Sends the availability query to boards with different block positions, identifiers, faults and
// FIFO geometry, and compares the full register trace with the expected one. A query searches for
// the main block, then for the DAC block, each time from block 0. Only when both are found and the
// shared record exists do the FIFO measurement and the reset follow, once, after which
// DACREC_INITDONE holds 1. The attribute word is expected in each answer, also when the service is
// unavailable.
constexpr std::uint32_t kAttribute = 0x1415;
// The result of a read that is made to fail. The top bit is set, so the value is negative as a
// signed status, hence the cast.
constexpr std::int32_t kRefused = static_cast<std::int32_t>(0xC0001234u);

// Ids: the identifier reads of blocks 0, 1, ... answered with `answered`.
std::vector<Row> Ids(const std::vector<std::uint32_t>& answered) {
  // The position in the vector is the block number, so a list of four values stands for a search
  // that ended at block 3. A failed read is listed with the value 0.
  std::vector<Row> rows;
  for (std::size_t block = 0; block < answered.size(); ++block) {
    rows.push_back(Read(static_cast<std::int32_t>(block), REG_BLOCK_ID, answered[block]));
  }
  return rows;
}

// The FIFO measurement on the default board: width, then depth.
const std::vector<Row> kFifoReads = {Read(kDac, REG_FIFO_WIDTH, kFifoWidthBits),
                                     Read(kDac, REG_FIFO_DEPTH, kFifoDepth)};

std::uint32_t BlockNumber(testsupport::AttachedModule& env, std::uint32_t code) {
  // Words that are not given hold kUntouched, which lets the check on word 1 notice a command that
  // writes past its single result.
  ArgWords args = ArgBlock();
  EXPECT_EQ(env.Command(code, args.data()), SIDE_OK);
  EXPECT_EQ(args[1], kUntouched) << "only word 0 is written";
  return args[0];
}

TEST(DacAvailability, FirstQueryFindsBothBlocksMeasuresTheFifoAndResetsOnce) {
  auto env = NamedModule();
  emu::Board& board = env->Board();
  std::uint32_t caps[2] = {};
  ASSERT_EQ(env->Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u);
  EXPECT_EQ(caps[1], kAttribute);
  // The order matters: both searches come first, then the two FIFO reads, and the reset writes
  // last.
  ExpectTrace(board.Trace(),
              Concat({IdReads(board, kMain), IdReads(board, kDac), kFifoReads, FirstUseWrites(kMain, kDac)}));
  EXPECT_EQ(SharedWord(*env, DACREC_INITDONE), 1u);
  EXPECT_EQ(SharedWord(*env, DACREC_FIFOSIZE), kFifoDepth * kFifoWidthBits / 8)
      << "the measured FIFO size is kept in the shared record";

  // The second query searches both blocks again but neither measures nor writes, because the first
  // one has set DACREC_INITDONE.
  board.ClearTrace();
  ASSERT_EQ(env->Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u);
  EXPECT_EQ(caps[1], kAttribute);
  ExpectTrace(board.Trace(), Concat({IdReads(board, kMain), IdReads(board, kDac)}));
}

TEST(DacAvailability, FifoSizeIsMeasuredOnlyWhenNoneIsConfigured) {
  struct FifoCase {
    std::string name;
    std::vector<InitRecord> records;
    std::uint32_t widthBits;
    std::uint32_t depth;
    bool widthReadFails;
    // The FIFO reads expected between the searches and the reset writes; empty when a configured
    // size makes them unnecessary.
    std::vector<Row> reads;
    std::uint32_t size;
  };
  // The width is divided by 8 before it is multiplied by the depth: 32 bits and 128 deep give 4 *
  // 128 = 512, while 7 bits give 0 * 128 = 0 and not 7 * 128 / 8 = 112. With 16 bits and a depth
  // of 0x80000001 the product 0x100000002 is cut to 2. A failed width read counts as 0, and the
  // depth is read all the same.
  const std::vector<FifoCase> cases = {
      {"32-bit words, 128 deep: 512 bytes",
       {},
       32,
       128,
       false,
       {Read(kDac, REG_FIFO_WIDTH, 32), Read(kDac, REG_FIFO_DEPTH, 128)},
       512},
      {"a configured size is kept and nothing is read",
       {host::MakeRecord("dacfifosize", "256")},
       32,
       128,
       false,
       {},
       256},
      {"a width below 8 bits gives 0 bytes",
       {},
       7,
       128,
       false,
       {Read(kDac, REG_FIFO_WIDTH, 7), Read(kDac, REG_FIFO_DEPTH, 128)},
       0},
      {"the product keeps its low 32 bits",
       {},
       16,
       0x80000001u,
       false,
       {Read(kDac, REG_FIFO_WIDTH, 16), Read(kDac, REG_FIFO_DEPTH, 0x80000001u)},
       2},
      {"a failed width read measures nothing",
       {},
       32,
       128,
       true,
       {Read(kDac, REG_FIFO_WIDTH, 0), Read(kDac, REG_FIFO_DEPTH, 128)},
       0},
  };
  for (const FifoCase& row : cases) {
    SCOPED_TRACE(row.name);
    emu::BoardConfig config = BoardAt();
    config.fifoWidthBits = row.widthBits;
    config.fifoDepth = row.depth;
    auto env = NamedModule(row.records, config);
    emu::Board& board = env->Board();
    if (row.widthReadFails) {
      // The fault is tied to the DAC block and the width register, so the identifier reads and the
      // depth read still succeed.
      board.AddFault({.op = REG_READ_INDIRECT, .block = kDac, .reg = REG_FIFO_WIDTH, .result = kRefused});
    }
    std::uint32_t caps[2] = {};
    ASSERT_EQ(env->Caps(caps), SIDE_OK);
    EXPECT_EQ(caps[0], 1u);
    ExpectTrace(board.Trace(), Concat({IdReads(board, kMain), IdReads(board, kDac), row.reads,
                                       FirstUseWrites(kMain, kDac)}));
    EXPECT_EQ(SharedWord(*env, DACREC_FIFOSIZE), row.size);

    SCOPED_TRACE("the second query: the size is not measured again, whatever it came to");
    board.ClearTrace();
    ASSERT_EQ(env->Caps(caps), SIDE_OK);
    ExpectTrace(board.Trace(), Concat({IdReads(board, kMain), IdReads(board, kDac)}));
    EXPECT_EQ(SharedWord(*env, DACREC_FIFOSIZE), row.size);
  }
}

TEST(DacAvailability, BlockSearchStopsAtTheFirstMatchAFailedReadOrANonZeroAnswer) {
  struct SearchCase {
    std::string name;
    std::int32_t main;
    std::int32_t dac;
    // Written over the identifiers that BoardAt has placed, before the first query runs.
    std::vector<std::pair<std::int32_t, std::uint32_t>> ids;  // identifiers set afterwards
    std::vector<emu::Fault> faults;
    std::vector<Row> trace;
    std::uint32_t dacBlock;
  };
  const std::vector<std::uint32_t> sixteen(16, 0);
  std::vector<std::uint32_t> mainAt6(16, 0);
  mainAt6[6] = MAIN_BLOCK_ID;
  // The low byte of 0x122 is 0x22, the DAC identifier, so a comparison of the low byte alone would
  // wrongly stop at block 9. The search has to go on to block 15.
  std::vector<std::uint32_t> dacWide(16, 0);
  dacWide[6] = MAIN_BLOCK_ID;
  dacWide[9] = 0x122;
  // Each trace is the main search followed by the DAC search. In the second row the main block is
  // found at 0, then the DAC search reads blocks 0 to 3 and gives up at the failed one, two short
  // of block 5. In the third row the read delivers the matching identifier 1, but its non-zero
  // result ends both searches at block 0. In the last row 0x80000001 is no main block, yet the DAC
  // block is still found at 9.
  const std::vector<SearchCase> cases = {
      {"no DAC identifier: the search reads all 16 blocks",
       kMain,
       -1,
       {},
       {},
       Concat({Ids({0, 0, 0, 0, 0, 0, 1}), Ids(mainAt6)}),
       0xFFFFFFFF},
      {"a failed read of block 3 ends the search although block 5 is the DAC block",
       0,
       5,
       {},
       {{.op = REG_READ_INDIRECT, .block = 3, .reg = REG_BLOCK_ID, .result = kRefused}},
       Concat({Ids({1}), Ids({1, 0, 0, 0})}),
       0xFFFFFFFF},
      {"a non-zero success word fails even a matching identifier",
       0,
       3,
       {},
       {{.op = REG_READ_INDIRECT, .reg = REG_BLOCK_ID, .result = STATUS_SIDE_OK, .perform = true}},
       Concat({Ids({1}), Ids({1})}),
       0xFFFFFFFF},
      {"identifiers are compared whole: 0x122 is no DAC block",
       kMain,
       kDac,
       {{kDac, 0x122}},
       {},
       Concat({Ids({0, 0, 0, 0, 0, 0, 1}), Ids(dacWide)}),
       0xFFFFFFFF},
      {"without a main block the DAC search still runs",
       kMain,
       kDac,
       {{kMain, 0x80000001u}},
       {},
       Concat({Ids(std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0x80000001u, 0, 0, 0x22, 0, 0, 0, 0, 0, 0}),
               Ids({0, 0, 0, 0, 0, 0, 0x80000001u, 0, 0, 0x22})}),
       static_cast<std::uint32_t>(kDac)},
  };
  for (const SearchCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto env = NamedModule({}, BoardAt(row.main, row.dac));
    emu::Board& board = env->Board();
    for (const auto& [block, id] : row.ids) board.SetIndirect(block, REG_BLOCK_ID, id);
    for (const emu::Fault& fault : row.faults) board.AddFault(fault);
    std::uint32_t caps[2] = {};
    ASSERT_EQ(env->Caps(caps), SIDE_OK);
    EXPECT_EQ(caps[0], 0u) << "the service is not available";
    EXPECT_EQ(caps[1], kAttribute);
    ExpectTrace(board.Trace(), row.trace);
    EXPECT_EQ(SharedWord(*env, DACREC_INITDONE), 0u) << "no first-use reset";
    board.ClearFaults();
    // The DAC block number does not depend on the service being available: the last row answers 9
    // although no main block was found.
    EXPECT_EQ(BlockNumber(*env, DACCMD_GET_BLOCK), row.dacBlock);
  }
}

TEST(DacAvailability, MissingMainBlockDefersTheResetToTheQueryThatFindsBoth) {
  // A position of -1 leaves that block off the board.
  auto env = NamedModule({}, BoardAt(-1, kDac));
  emu::Board& board = env->Board();
  std::uint32_t caps[2] = {};
  ASSERT_EQ(env->Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 0u);
  EXPECT_EQ(caps[1], kAttribute);
  for (const emu::TraceEntry& entry : board.Requests()) {
    // This rules out the reset writes; the zero size word further down shows that no FIFO size was
    // stored either.
    EXPECT_EQ(entry.op, static_cast<std::uint32_t>(REG_READ_INDIRECT)) << "only searches";
  }
  EXPECT_EQ(SharedWord(*env, DACREC_INITDONE), 0u);
  EXPECT_EQ(SharedWord(*env, DACREC_FIFOSIZE), 0u);
  EXPECT_EQ(BlockNumber(*env, DACCMD_GET_BLOCK), static_cast<std::uint32_t>(kDac));

  // The main block turns up at 12 after a query has already failed. The next query searches again
  // from block 0, finds it there and makes up for the measurement and the reset, with 12 as the
  // main block.
  board.SetIndirect(12, REG_BLOCK_ID, MAIN_BLOCK_ID);
  board.ClearTrace();
  ASSERT_EQ(env->Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u);
  ExpectTrace(board.Trace(),
              Concat({IdReads(board, 12), IdReads(board, kDac), kFifoReads, FirstUseWrites(12, kDac)}));
  EXPECT_EQ(SharedWord(*env, DACREC_INITDONE), 1u);
}

TEST(DacAvailability, WithoutASharedBlockTheServiceIsUnavailableAndNothingIsWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "a Windows mapping of the same name opens whatever its size";
#endif
  // A live object of the shared block's name that is too small makes the
  // service's own set-up of its block fail (the POSIX layer refuses it).
  const std::string name = testsupport::UniqueServiceName();
  // This must be the very name the service builds from its own name and the process id of the
  // board; otherwise the two objects do not collide and the service becomes available.
  const std::string blockName = "fm_" + name + "_" + std::to_string(kPid);
  const sidedrv::platform::MappingResult blocker =
      sidedrv::platform::CreateNamedMapping(blockName.c_str(), 8);
  ASSERT_NE(blocker.handle, nullptr);

  testsupport::AttachedModule env(BoardAt());
  ASSERT_EQ(env.CreateData(nullptr, {}), 0xFFFF);
  ASSERT_EQ(env.Attach(), SIDE_OK);
  // The service sets up its shared block under this name, so the blocking object has to exist
  // before this call.
  ASSERT_EQ(env.Module().NameServices({{name, env.ServiceIndex()}}), SIDE_OK);
  env.Board().ClearTrace();

  std::uint32_t caps[2] = {};
  EXPECT_EQ(env.Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 0u);
  EXPECT_EQ(caps[1], kAttribute);
  // Both blocks are found, yet neither FIFO reads nor reset writes follow, since there is no
  // shared record to hold the size and the done mark.
  ExpectTrace(env.Board().Trace(), Concat({IdReads(env.Board(), kMain), IdReads(env.Board(), kDac)}));
  // The block number is still answered, so it does not live in the shared block.
  EXPECT_EQ(BlockNumber(env, DACCMD_GET_BLOCK), static_cast<std::uint32_t>(kDac));
  sidedrv::platform::CloseKernelHandle(blocker.handle);
}

TEST(DacAvailability, BlockNumberQueriesAgreeBeforeAndAfterTheSearch) {
  auto env = NamedModule({}, BoardAt(2, 14));
  EXPECT_EQ(BlockNumber(*env, SVC_CMD_GETBLOCK), 0xFFFFFFFFu);
  EXPECT_EQ(BlockNumber(*env, DACCMD_GET_BLOCK), 0xFFFFFFFFu);
  std::uint32_t caps[2] = {};
  ASSERT_EQ(env->Caps(caps), SIDE_OK);
  // Drops the reads of the search, so that the empty trace below speaks for the two number queries
  // alone.
  env->Board().ClearTrace();
  EXPECT_EQ(BlockNumber(*env, SVC_CMD_GETBLOCK), 14u);
  EXPECT_EQ(BlockNumber(*env, DACCMD_GET_BLOCK), 14u);
  EXPECT_TRUE(env->Board().Trace().empty()) << "no register access";
}

}  // namespace
}  // namespace dactest
