// How a command ends: the Outcome its action answers, folded with the
// driver's status, decides the exit code and what Execute writes (the
// command's lines, then its message or status on the error stream), and
// a failure the session has reported already adds nothing.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mdacout/side.h"
#include "tools/commands.h"
#include "tools/outcome.h"
#include "tools/report.h"
#include "tools/session.h"

namespace {

// Plays prepared endings through the step that closes a command, and checks both the decision and
// what the user sees of it. A row pairs what an action answers and stores with the exit code, the
// driver's verdict and the exact text wanted on both streams. The test first asks CommandEnd and
// DriverSaidOk about an entry that holds only the status, then lets Execute run an action that
// replays the whole row. Both paths must give the same exit code, so a rule changed in one of them
// alone shows up here.
struct EndCase {
  const char* name;
  dacout::Outcome ran;
  // Empty means the driver was not asked, which differs from SIDE_OK, where it was asked and
  // agreed. Both can still end in a failure when the Outcome says so.
  std::optional<std::int32_t> status;
  std::vector<std::string> lines;
  int exitCode;
  // Holds for an Ok outcome with SIDE_OK or with no status at all. A failing Outcome makes it
  // false even beside SIDE_OK.
  bool driverSaidOk;
  std::string out;    // what Execute writes to the output
  std::string err;    // and to the error stream
  bool json = false;  // --json: the entry goes into the document
};

// GoogleTest finds this overload by the argument's type and prints the row's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class CommandEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(CommandEndTest, ExitCodeAndWhatIsWritten) {
  const EndCase& c = GetParam();
  dacout::Entry entry;
  entry.status = c.status;
  EXPECT_EQ(dacout::CommandEnd(c.ran, entry).exitCode, c.exitCode);
  EXPECT_EQ(dacout::DriverSaidOk(c.ran, entry), c.driverSaidOk);

  // String streams take the place of the real output and error stream, so that each can be
  // compared exactly and apart from the other.
  std::ostringstream out;
  std::ostringstream err;
  dacout::Report report(c.json, false, out, err);
  dacout::Session session(dacout::GlobalOptions{}, "", report);
  dacout::Command command;
  command.text = "cmd";
  // The action only copies the row into the entry that Execute hands it. It holds the row by
  // reference, which is enough because GetParam's object outlives the call.
  command.action = [&c](dacout::Session&, dacout::Entry& filled) {
    filled.status = c.status;
    filled.lines = c.lines;
    return c.ran;
  };
  const dacout::Outcome ended = dacout::Execute(session, command);
  EXPECT_EQ(ended.exitCode, c.exitCode);
  // The message must come back empty: a caller that prints what it receives would otherwise write
  // the same text twice.
  EXPECT_TRUE(ended.message.empty()) << "Execute has reported it: " << ended.message;
  // Compared while the report is still open, so the JSON row's expected text stops at the entry's
  // closing brace, with the array and the document not yet closed.
  EXPECT_EQ(out.str(), c.out);
  EXPECT_EQ(err.str(), c.err);
}

// A failing status is written as its name followed by its value in hexadecimal, in brackets.
const std::string kReadOnly = "ERR_READ_ONLY_ACCESS (0xC000010A)";

// The rows fix which side wins. An Ok outcome takes its exit code from the status, so
// WARN_NOT_READY gives kExitWarning; a failing outcome keeps its own code although the status is
// SIDE_OK. Lines reach the output even when the command fails. An outcome that carries only a code
// writes nothing to the error stream, and a reported one adds no entry to the JSON document
// either.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandEndTest,
    ::testing::Values(EndCase{"RanWithoutTheDriver",
                              dacout::Outcome::Ok(),
                              std::nullopt,
                              {"done"},
                              dacout::kExitOk,
                              true,
                              "done\n",
                              ""},
                      EndCase{"DriverAnsweredOk",
                              dacout::Outcome::Ok(),
                              SIDE_OK,
                              {"lead: 0x1"},
                              dacout::kExitOk,
                              true,
                              "lead: 0x1\n",
                              ""},
                      EndCase{"DriverAnsweredAWarning",
                              dacout::Outcome::Ok(),
                              WARN_NOT_READY,
                              {},
                              dacout::kExitWarning,
                              false,
                              "",
                              "dacout: cmd: warning WARN_NOT_READY (0x40000401)\n"},
                      EndCase{"DriverAnsweredAFailure",
                              dacout::Outcome::Ok(),
                              ERR_READ_ONLY_ACCESS,
                              {"partial"},
                              dacout::kExitFailure,
                              false,
                              "partial\n",
                              "dacout: cmd: " + kReadOnly + "\n"},
                      EndCase{"FailureAfterTheDriverSaidOk",
                              dacout::Outcome::Failure("the board took 2 of 4 bytes"),
                              SIDE_OK,
                              {},
                              dacout::kExitFailure,
                              false,
                              "",
                              "dacout: cmd: the board took 2 of 4 bytes\n"},
                      EndCase{"FailureBeforeTheDriverWasAsked",
                              dacout::Outcome::Failure("not sent"),
                              std::nullopt,
                              {},
                              dacout::kExitFailure,
                              false,
                              "",
                              "dacout: cmd: not sent\n"},
                      EndCase{"BadInput",
                              dacout::Outcome::Input("cannot draw FIFO words of 12 bits"),
                              std::nullopt,
                              {},
                              dacout::kExitUsage,
                              false,
                              "",
                              "dacout: cmd: cannot draw FIFO words of 12 bits\n"},
                      EndCase{"ReportedByTheSetupAddsNothing",
                              dacout::Outcome::Reported(dacout::kExitEnvironment),
                              std::nullopt,
                              {},
                              dacout::kExitEnvironment,
                              false,
                              "",
                              "",
                              true},
                      EndCase{
                          "TheMessageIsTheEntrysErrorInJson",
                          dacout::Outcome::Failure("not sent"),
                          std::nullopt,
                          {},
                          dacout::kExitFailure,
                          false,
                          "{\n  \"commands\": [\n    {\n      \"command\": \"cmd\",\n      \"result\": {},\n"
                          "      \"error\": \"not sent\"\n    }",
                          "dacout: cmd: not sent\n",
                          true},
                      EndCase{"FailureWhoseLinesSayWhy",
                              dacout::Outcome::Code(dacout::kExitFailure),
                              std::nullopt,
                              {"mutex  x  not removed: busy"},
                              dacout::kExitFailure,
                              false,
                              "mutex  x  not removed: busy\n",
                              ""}),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

}  // namespace
