// A 32-bit and a 64-bit dacout on one shared board: one board, one service
// and one first-use reset between them, register requests that exclude each
// other, and what one wrote seen by the other. The dacout of the other
// bitness comes from the other Linux build (MDACOUT_OTHER_DACOUT); without
// it the tests are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dacout_child.h"
#include "json_trace.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Order {
  const char* label;
  bool otherFirst;  // the dacout of the other bitness makes the board
};

constexpr Order kOrders[] = {{"other_bitness_first", true}, {"own_bitness_first", false}};

std::string Unique(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

class DacoutCrossBitnessTest : public ::testing::TestWithParam<Order> {
 protected:
  void SetUp() override {
    if (::access(MDACOUT_OTHER_DACOUT, X_OK) != 0) {
      GTEST_SKIP() << "no dacout of the other bitness at " MDACOUT_OTHER_DACOUT
                      " (build the other preset: linux32 beside default)";
    }
    dir_ = fs::temp_directory_path() / Unique("dacout-bitness");
    fs::create_directories(dir_);
    board_ = Unique("bitness");
  }
  void TearDown() override {
    if (dir_.empty()) return;
    Run(First(), {"--board-shared", board_, "board", "--remove"});
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string First() const { return GetParam().otherFirst ? MDACOUT_OTHER_DACOUT : DACOUT_PATH; }
  std::string Second() const { return GetParam().otherFirst ? DACOUT_PATH : MDACOUT_OTHER_DACOUT; }

  dacouttest::ChildResult Run(const std::string& program, const std::vector<std::string>& args) const {
    dacouttest::ChildOptions options;
    options.program = program;
    return dacouttest::RunDacout(dir_, args, options);
  }
  std::string File(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path dir_;
  std::string board_;
};

TEST_P(DacoutCrossBitnessTest, OneBoardOneServiceOneResetAndEachSeesTheOthersWrites) {
  // Block 5 carries no identifier; its register 0x10 is the two scripts'
  // meeting point: the first sets up its module and keeps it while the
  // second sets up, then both stream samples into the one sink.
  const std::string first = File("a.txt",
                                 "caps\n"
                                 "regs write 5.0x10 1\n"
                                 "regs wait 5.0x10 2 --timeout 20000\n"
                                 "write 01020304\n"
                                 "regs write 5.0x20 3\n");
  const std::string second = File("b.txt",
                                  "regs wait 5.0x10 1 --timeout 20000\n"
                                  "caps\n"
                                  "regs write 5.0x10 2\n"
                                  "regs wait 5.0x20 3 --timeout 20000\n"
                                  "write 0506\n");
  dacouttest::ChildResult a;
  dacouttest::ChildResult b;
  std::thread runA([&] { a = Run(First(), {"--board-shared", board_, "--json", "--trace", "run", first}); });
  std::thread runB([&] {
    b = Run(Second(), {"--board-shared", board_, "--json", "--trace", "run", second});
  });
  runA.join();
  runB.join();
  ASSERT_EQ(a.exit, 0) << a.err;
  ASSERT_EQ(b.exit, 0) << b.err;
  const json docA = json::parse(a.out);
  const json docB = json::parse(b.out);
  EXPECT_EQ(docA["setup"]["service"], docB["setup"]["service"]) << "one board, one service";
  EXPECT_EQ(dacouttest::ResetClearingWrites(docA["setup"]["trace"]), 31) << "the first found the board unused";
  EXPECT_EQ(dacouttest::ResetClearingWrites(docB["setup"]["trace"]), 0) << "the second found it initialised by the first";
  EXPECT_EQ(docB["commands"][1]["result"]["available"], 1);

  // A third run, of the first's bitness, sees both processes' samples and
  // registers on the one board.
  const dacouttest::ChildResult dump =
      Run(First(), {"--board-shared", board_, "--json", "regs", "dump", "5"});
  ASSERT_EQ(dump.exit, 0) << dump.err;
  const json result = json::parse(dump.out)["commands"][0]["result"];
  EXPECT_EQ(result["sampleWrites"], 2);
  EXPECT_EQ(result["sampleBytes"], 6);
  EXPECT_EQ(result["blocks"][0]["indirect"]["0x10"], 2);
  EXPECT_EQ(result["blocks"][0]["indirect"]["0x20"], 3);
}

INSTANTIATE_TEST_SUITE_P(Orders, DacoutCrossBitnessTest, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& order) {
                           return std::string(order.param.label);
                         });

}  // namespace
