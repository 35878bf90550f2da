// A register request that the base module fails is never reported as
// success: the command still makes every request of its sequence (the board
// sees the same operations on the same registers, with the same pauses),
// answers ERR_BASE_REQUEST_FAILED, leaves its output words as they were and
// has the driver print which request failed first. A module that was never
// attached makes no request at all and answers ERR_NOT_ATTACHED.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac_env.h"
#include "hwl_host.h"

namespace dactest {
namespace {

constexpr std::int32_t kRefused = static_cast<std::int32_t>(0xC00E0005u);
const std::uint8_t kSamples[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// What the shell printed while a sink is installed.
class PrintedLines {
 public:
  PrintedLines() { HWL_setSink(&Sink, this); }
  ~PrintedLines() { HWL_setSink(nullptr, nullptr); }
  PrintedLines(const PrintedLines&) = delete;
  PrintedLines& operator=(const PrintedLines&) = delete;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  static void HWL_CALL Sink(void* context, std::int32_t level, const char* source, const char* text) {
    static_cast<PrintedLines*>(context)->lines_.push_back(std::to_string(level) + " " + source + ": " + text);
  }
  std::vector<std::string> lines_;
};

// The shape of a trace: every request's operation, block and register and
// every pause, in order, without the values (a failed read changes what a
// later write carries, not which writes are made).
std::vector<Row> Shape(const std::vector<emu::TraceEntry>& trace) {
  std::vector<Row> rows = ToRows(trace);
  for (Row& row : rows) row.value = 0;
  return rows;
}

// One command as a test sends it: the argument block's leading words, or
// (for the data write) a DataWrite of kSamples.
struct Sent {
  std::uint32_t code;
  std::vector<std::uint32_t> in = {};
  bool dataWrite = false;
};

std::int32_t Send(testsupport::AttachedModule& env, const Sent& sent, ArgWords* args) {
  *args = ArgBlock(sent.in);
  if (!sent.dataWrite) return env.Command(sent.code, args->data());
  DataWrite write{kSamples, sizeof kSamples};
  return env.Command(sent.code, &write);
}

struct FailedRequestCase {
  std::string name;
  Sent sent;
  emu::Fault fault;         // the request the board fails
  std::string firstFailed;  // how the driver's message names it
  void (*setup)(emu::Board&) = nullptr;
};

void DacBlockLeads(emu::Board& board) { board.SetIndirect(kDac, 0, 0x10); }

TEST(DacFailedRequest, EveryStepIsMadeTheFailureIsAnsweredAndNoOutputIsWritten) {
  const std::vector<FailedRequestCase> cases = {
      {.name = "a reading command whose read fails",
       .sent = {DACCMD_GET_WORD16},
       .fault = {.op = REG_READ_INDIRECT, .block = kDac, .reg = 0x10, .result = kRefused},
       .firstFailed = "REG_READ_INDIRECT of block 9, register 0x10 (answer 0xC00E0005)"},
      {.name = "a reading command whose second read fails",
       .sent = {DACCMD_GET_LEAD},
       .fault = {.op = REG_READ_INDIRECT, .block = kMain, .reg = 0, .result = kRefused},
       .firstFailed = "REG_READ_INDIRECT of block 6, register 0x0",
       .setup = DacBlockLeads},
      {.name = "a read-modify-write whose read fails",
       .sent = {DACCMD_SET_WORD16, {0x1234}},
       .fault = {.op = REG_READ_INDIRECT, .block = kDac, .reg = 0x10, .result = kRefused},
       .firstFailed = "REG_READ_INDIRECT of block 9, register 0x10"},
      {.name = "a read-modify-write whose write is refused",
       .sent = {DACCMD_SET_SEL1, {3}},
       .fault = {.op = REG_WRITE_INDIRECT, .block = kDac, .reg = 0x17, .result = kRefused},
       .firstFailed = "REG_WRITE_INDIRECT of block 9, register 0x17"},
      {.name = "a pulse whose first write is refused keeps both writes and pauses",
       .sent = {DACCMD_STROBE},
       .fault = {.op = REG_WRITE_INDIRECT, .block = kDac, .reg = 0x17, .result = kRefused, .remaining = 1},
       .firstFailed = "REG_WRITE_INDIRECT of block 9, register 0x17"},
      {.name = "a chip write whose select read fails",
       .sent = {DACCMD_CHIP_WRITE, {1, 0x05, 0x81}},
       .fault = {.op = REG_READ_INDIRECT, .block = kDac, .reg = 11, .result = kRefused},
       .firstFailed = "REG_READ_INDIRECT of block 9, register 0xB"},
      {.name = "a chip read whose read-back fails",
       .sent = {DACCMD_CHIP_READ, {0, 0x05, 0x77}},
       .fault = {.op = REG_READ_INDIRECT, .block = kDac, .reg = 0x201, .result = kRefused},
       .firstFailed = "REG_READ_INDIRECT of block 9, register 0x201"},
      {.name = "a chip read whose command write is refused",
       .sent = {DACCMD_CHIP_READ, {0, 0x05, 0x77}},
       .fault = {.op = REG_WRITE_INDIRECT, .block = kDac, .reg = 0x202, .result = kRefused},
       .firstFailed = "REG_WRITE_INDIRECT of block 9, register 0x202"},
      {.name = "a data write the board refuses",
       .sent = {DACCMD_WRITE_DATA, {}, true},
       .fault = {.op = REG_WRITE_BLOCK, .result = kRefused},
       .firstFailed = "REG_WRITE_BLOCK of block 9, register 0x1"},
      {.name = "a status read answered with a non-zero success word",
       .sent = {DACCMD_GET_STATUS},
       .fault = {.op = REG_READ_DIRECT, .result = 0x00030000, .perform = true},
       .firstFailed = "REG_READ_DIRECT of block 9, register 0x0 (answer 0x00030000)"},
  };
  for (const FailedRequestCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The same command on a board that answers every request.
    auto healthy = StartedModule();
    if (row.setup) row.setup(healthy->Board());
    ArgWords healthyArgs;
    ASSERT_EQ(Send(*healthy, row.sent, &healthyArgs), SIDE_OK);

    auto env = StartedModule();
    if (row.setup) row.setup(env->Board());
    env->Board().ClearTrace();
    env->Board().AddFault(row.fault);
    HWL_reset();
    ArgWords args;
    std::int32_t status;
    std::vector<std::string> lines;
    {
      const PrintedLines printed;
      status = Send(*env, row.sent, &args);
      lines = printed.Lines();
    }
    EXPECT_EQ(status, ERR_BASE_REQUEST_FAILED);
    EXPECT_EQ(Shape(env->Board().Trace()), Shape(healthy->Board().Trace()))
        << "the board sees the same requests and pauses as when nothing fails";
    EXPECT_EQ(args, ArgBlock(row.sent.in)) << "no output word is written";
    ASSERT_EQ(lines.size(), 1u) << "one message for the command";
    EXPECT_NE(lines[0].find("failed " + row.firstFailed), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].rfind("3 ", 0), 0u) << "printed as an error: " << lines[0];
    EXPECT_EQ(HWL_lastError(), ERR_BASE_REQUEST_FAILED) << "recorded as the module's last error";
    EXPECT_EQ(static_cast<const SideBaseObject*>(env->Module().Get())->lastError, ERR_BASE_REQUEST_FAILED)
        << "the module's own last error, where a base module reads it";
  }
}

TEST(DacFailedRequest, OnlyTheFirstFailureIsNamedAndFailureOutranksTheWarning) {
  // Both lead reads fail: the command finds no leading block in what they
  // left, which is no reason to warn but a failure.
  auto env = StartedModule();
  env->Board().AddFault({.op = REG_READ_INDIRECT, .reg = 0, .result = kRefused});
  ArgWords args = ArgBlock({1, 2, 3, 4, 5});
  const PrintedLines printed;
  EXPECT_EQ(env->Command(DACCMD_GET_LEADFIELDS, args.data()), ERR_BASE_REQUEST_FAILED);
  EXPECT_EQ(Shape(env->Board().Trace()), (std::vector<Row>{Read(kDac, 0, 0), Read(kMain, 0, 0)}));
  EXPECT_EQ(args, ArgBlock({1, 2, 3, 4, 5}));
  ASSERT_EQ(printed.Lines().size(), 1u);
  EXPECT_NE(printed.Lines()[0].find("REG_READ_INDIRECT of block 9, register 0x0"), std::string::npos)
      << printed.Lines()[0];
}

TEST(DacFailedRequest, ABaseFailureDuringThePulseWaitIsNotATimeout) {
  emu::BoardConfig config = BoardAt();
  config.busyPolls = emu::kBusyForever;
  auto env = StartedModule({host::MakeRecord("pulsetimeout", "20")}, config);
  // The pulse register holds bit 12, so that a status read that fails
  // leaves the busy bit in the request and the wait runs to its bound.
  env->Board().SetIndirect(0, 9, 0x1000);
  env->Board().AddFault({.op = REG_READ_DIRECT, .result = kRefused});
  EXPECT_EQ(env->Command(DACCMD_PULSE_WAIT, nullptr), ERR_BASE_REQUEST_FAILED);
}

struct UnattachedCase {
  std::string name;
  Sent sent;
  std::int32_t status = ERR_NOT_ATTACHED;
  std::vector<std::uint32_t> out = {};  // empty: as sent
};

TEST(DacFailedRequest, ANeverAttachedModuleMakesNoRequestAndSaysSo) {
  const std::vector<UnattachedCase> cases = {
      {.name = "availability", .sent = {SVC_CMD_GETCAPS}},
      {.name = "a reading command", .sent = {DACCMD_GET_WORD16}},
      {.name = "a read-modify-write", .sent = {DACCMD_SET_WORD16, {0x1234}}},
      {.name = "a pulse with pauses", .sent = {DACCMD_STROBE}},
      {.name = "the pulse wait", .sent = {DACCMD_PULSE_WAIT}},
      {.name = "a chip write", .sent = {DACCMD_CHIP_WRITE, {1, 0x05, 0x81}}},
      {.name = "a chip read", .sent = {DACCMD_CHIP_READ, {0, 0x05, 0x77}}},
      {.name = "a data write", .sent = {DACCMD_WRITE_DATA, {}, true}},
      {.name = "the block number needs no request",
       .sent = {DACCMD_GET_BLOCK},
       .status = SIDE_OK,
       .out = {0xFFFFFFFFu}},
  };
  for (const UnattachedCase& row : cases) {
    SCOPED_TRACE(row.name);
    testsupport::AttachedModule env(BoardAt());
    ASSERT_EQ(env.CreateData(nullptr, {}), 0xFFFF);
    ASSERT_EQ(env.NameService(), SIDE_OK);
    ArgWords args;
    EXPECT_EQ(Send(env, row.sent, &args), row.status);
    EXPECT_TRUE(env.Board().Trace().empty()) << "no request reaches any board";
    EXPECT_EQ(args, ArgBlock(row.out.empty() ? row.sent.in : row.out));
  }
}

}  // namespace
}  // namespace dactest
