// A 32-bit and a 64-bit process on one machine that use the same service of
// the same submodule share one mutex and one block, as on Windows: one
// creator and one first-use reset, commands that exclude each other, and a
// lock that passes on when its holder is killed. Each side is a
// service_peer process; the one of the other bitness comes from the other
// build (MDACOUT_OTHER_PEER), and without it the tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "peer.h"
#include "support/driver_env.h"

namespace proctest {
namespace {

struct Pair {
  const char* label;
  bool otherFirst;  // the peer of the other bitness sets up and holds first
};

constexpr Pair kPairs[] = {{"other_bitness_first", true}, {"own_bitness_first", false}};

class CrossBitnessTest : public ::testing::TestWithParam<Pair> {
 protected:
  void SetUp() override {
    if (::access(MDACOUT_OTHER_PEER, X_OK) != 0) {
      GTEST_SKIP() << "no service_peer of the other bitness at " MDACOUT_OTHER_PEER
                      " (build the other preset: linux32 beside default)";
    }
    name_ = testsupport::UniqueServiceName();
  }
  // The first and the second process to set the service up.
  const char* FirstProgram() const { return GetParam().otherFirst ? MDACOUT_OTHER_PEER : MDACOUT_OWN_PEER; }
  const char* SecondProgram() const { return GetParam().otherFirst ? MDACOUT_OWN_PEER : MDACOUT_OTHER_PEER; }

  std::string name_;
};

// Requests of base command 1 with and without the first-use reset: the
// block search alone makes a few, the reset dozens more.
constexpr unsigned kResetRequests = 30;

unsigned CapsRequests(Peer& peer, unsigned* available) {
  if (!peer.Send("caps")) return ~0u;
  const std::string line = peer.Line(20000);
  int status = -1;
  unsigned requests = ~0u;
  if (std::sscanf(line.c_str(), "caps %d %u %u", &status, available, &requests) != 3 || status != 0) {
    ADD_FAILURE() << "caps answered '" << line << "'";
  }
  return requests;
}

TEST_P(CrossBitnessTest, OneCreatorOneResetAndCommandsExcludeEachOther) {
  Peer first(FirstProgram(), name_);
  ASSERT_TRUE(first.Started());
  Peer second(SecondProgram(), name_);
  ASSERT_TRUE(second.Started());

  unsigned available = 0;
  EXPECT_GT(CapsRequests(first, &available), kResetRequests) << "the first resets";
  EXPECT_EQ(available, 1u);
  EXPECT_LT(CapsRequests(second, &available), kResetRequests)
      << "the second finds the reset done in the one shared block";
  EXPECT_EQ(available, 1u);

  for (Peer* holder : {&first, &second}) {
    Peer* other = holder == &first ? &second : &first;
    ASSERT_TRUE(holder->Send("hold"));
    ASSERT_EQ(holder->Line(20000), "holding");
    ASSERT_TRUE(other->Send("cmd"));
    EXPECT_EQ(other->Line(300), "") << "a command ran while the other process held the service";
    ASSERT_TRUE(holder->Send("go"));
    EXPECT_EQ(holder->Line(20000), "done 0");
    EXPECT_EQ(other->Line(20000), "done 0") << "the waiting command runs once it is released";
  }
  ASSERT_TRUE(first.Send("quit"));
  ASSERT_TRUE(second.Send("quit"));
  EXPECT_TRUE(first.Ended(0));
  EXPECT_TRUE(second.Ended(0));
}

TEST_P(CrossBitnessTest, LockPassesOnWhenItsHolderIsKilled) {
  Peer first(FirstProgram(), name_);
  ASSERT_TRUE(first.Started());
  Peer second(SecondProgram(), name_);
  ASSERT_TRUE(second.Started());
  unsigned available = 0;
  CapsRequests(first, &available);  // finds the blocks that its commands use
  CapsRequests(second, &available);
  ASSERT_TRUE(first.Send("die"));
  ASSERT_EQ(first.Line(20000), "holding");
  ASSERT_TRUE(second.Send("cmd"));
  EXPECT_TRUE(first.Ended(SIGKILL));
  EXPECT_EQ(second.Line(20000), "done 0") << "the lock of the killed holder passes on";
  // And the block lives on with its last holder: no second reset.
  EXPECT_LT(CapsRequests(second, &available), kResetRequests);
  ASSERT_TRUE(second.Send("quit"));
  EXPECT_TRUE(second.Ended(0));
}

INSTANTIATE_TEST_SUITE_P(Pairs, CrossBitnessTest, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<Pair>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
}  // namespace proctest
