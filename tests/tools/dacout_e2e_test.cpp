// dacout as a user runs it: a process with arguments, standard output,
// standard error and an exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dacout_child.h"
#include "json_trace.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts the dacout binary as a child process and compares its exit code, standard output and
// standard error with what a user should see. The fixture gives a test its own temporary
// directory, writes scripts, ini files and board descriptions into it, and passes their paths as
// arguments. Results of --json runs are parsed and looked up by command index; plain runs are
// searched for fragments of text. A process keeps nothing for the next one except through a named
// shared board, so tests about several processes take a name from SharedName. The fixture's
// destructor removes those boards with dacout itself and then deletes the directory.
struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
  // Parses the whole of standard output, so one stray line beside the JSON document makes it throw
  // json::parse_error. That is why many tests assert the exit code first: the child's error text
  // then explains the failure better than the parser would.
  json Json() const { return json::parse(out); }
};

using dacouttest::Slurp;

// The process id keeps test programs running at the same time apart, and the counter keeps calls
// within one program apart: "e2e" becomes e2e-4711-0, then e2e-4711-1. Board names need this
// because other processes on the machine can open them too.
std::string Unique(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

class DacoutTest : public ::testing::Test {
 protected:
  DacoutTest() : dir_(fs::temp_directory_path() / Unique("dacout-e2e")) { fs::create_directories(dir_); }
  ~DacoutTest() override {
    // Has to come before the directory is deleted, because Run hands dir_ to the child. The
    // outcome is dropped on purpose: a test may have removed its board already, and then the
    // command ends with 1.
    for (const std::string& name : shared_) Run({"--board-shared", name, "board", "--remove"});
    std::error_code ignored;
    // The error_code overload reports a failed deletion instead of throwing; an exception leaving
    // a destructor would end the whole test program.
    fs::remove_all(dir_, ignored);
  }

  // Reads dir_ and changes no member, which lets the two-process test call it from two threads at
  // once.
  Outcome Run(const std::vector<std::string>& args) const {
    dacouttest::ChildResult run = dacouttest::RunDacout(dir_, args);
    return {run.exit, std::move(run.out), std::move(run.err)};
  }

  std::string File(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before a child gets the path. Binary mode keeps the bytes as given, and a second call
    // with the same name replaces the file.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // SharedName: a board name of this test alone, removed at the end.
  std::string SharedName() {
    // Recorded before any process uses the name, so the board is removed even when an ASSERT
    // leaves the test early.
    shared_.push_back(Unique("e2e"));
    return shared_.back();
  }

  static std::string Example(const std::string& name) {
    return std::string(MDACOUT_SOURCE_DIR) + "/examples/" + name;
  }

  fs::path dir_;
  std::vector<std::string> shared_;
};

TEST_F(DacoutTest, ScriptRunsEveryCommandOnOneModule) {
  // The results below are found by index, and comment lines take none: `lead 1` is 0, `lead` is 1,
  // and so on to `status` at 11. Apart from the last two, a setting has an even index and its
  // read-back the odd one after it. `lead 1` must stay ahead of `leadfields`, which answers a
  // warning while no lead bit is set.
  const std::string script = File("session.txt",
                                  "# set and read back\n"
                                  "lead 1\nlead\n"
                                  "word16 0x1234\nword16\n"
                                  "switch on\nswitch\n"
                                  "chip write 0 0x05 0x81\nchip read 0 0x05\n"
                                  "leadfields --sel-low 5 --flag14 1\nleadfields\n"
                                  "block\nstatus   # trailing comment\n");
  const Outcome run = Run({"--json", "run", script});
  ASSERT_EQ(run.exit, 0) << run.err;
  const json doc = run.Json();
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["setup"]["available"], 1);
  EXPECT_EQ(doc["setup"]["type"], 0x55);
  const json& commands = doc["commands"];
  ASSERT_EQ(commands.size(), 12u);
  // Covers the setting commands too, whose results are not looked at one by one; the dumped
  // command tells which of the twelve failed.
  for (const json& command : commands) EXPECT_EQ(command["statusName"], "SIDE_OK") << command.dump();
  EXPECT_EQ(commands[1]["name"], "DACCMD_GET_LEAD");
  EXPECT_EQ(commands[1]["result"]["lead"], 1);
  EXPECT_EQ(commands[3]["result"]["word16"], 0x1234);
  EXPECT_EQ(commands[5]["result"]["switch"], 1);
  EXPECT_EQ(commands[7]["result"]["data"], 0x81);
  EXPECT_EQ(commands[9]["result"]["selLow"], 5);
  EXPECT_EQ(commands[9]["result"]["flag14"], 1);
  EXPECT_EQ(commands[10]["result"]["block"], 3);
  EXPECT_EQ(commands[11]["command"], "status");
}

TEST_F(DacoutTest, TraceShowsEachRequestThePausesAndAMarkerPerCommand) {
  const Outcome run = Run({"--trace", "reset"});
  ASSERT_EQ(run.exit, 0) << run.err;
  // The reset is a pulse on register 0 of block 3: 1 is written, held for 1 ms, then 0 is written
  // and followed by another 1 ms. The last line is the command's ordinary output, which comes
  // after its trace.
  const std::string expected =
      "# DACCMD_RESET (0x1611)\n"
      "  read        block  3 reg 0x000 value 0x00000000 -> 0x00000000\n"
      "  write       block  3 reg 0x000 value 0x00000001 -> 0x00000000\n"
      "  pause 1 ms\n"
      "  write       block  3 reg 0x000 value 0x00000000 -> 0x00000000\n"
      "  pause 1 ms\n"
      "reset\n";
  // Without this check a shorter output would make the subtraction below wrap around to a huge
  // position, and substr would throw instead of showing what was printed.
  ASSERT_GE(run.out.size(), expected.size());
  EXPECT_EQ(run.out.substr(run.out.size() - expected.size()), expected) << run.out;
  // The setup before it: creation, attach, naming and availability.
  for (const char* marker : {"# create: SIDE_initAuto\n", "# SIDE_CMD_ATTACH as \"DAC0\"\n",
                             "# SIDE_CMD_SETSERVICES: DAC0-", "# SVC_CMD_GETCAPS (0x1)\n"}) {
    EXPECT_NE(run.out.find(marker), std::string::npos) << marker;
  }
  // Equal positions mean that no other read stands before the one of block 0, register 0x100.
  EXPECT_EQ(run.out.find("  read        block  0 reg 0x100"), run.out.find("  read"))
      << "the block search comes first";
}

TEST_F(DacoutTest, FailuresNameTheStatusOrThePlaceAndEndNonZero) {
  const std::string badIni = File("bad.ini", "daccnt = 2\ndaccnt 3\n");
  // A well-formed file whose pid differs from the board's 0x1A2B3C. It passes the parser and is
  // refused by the driver when the module is created, hence exit code 1 where the malformed file
  // gives 2.
  const std::string otherPid = File("other.ini", "pid = 5\n");
  const std::string badScript = File("bad.txt", "lead 1\n\nlead 12x\n");
  const std::string badBoard = File("board.txt", "dacblock = 3\n");
  // `error` is a fragment looked for anywhere in standard error, so a case can say "bad.ini:2:"
  // without knowing the temporary directory printed in front of it.
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string error;
  };
  // The exit codes fall into groups: 2 for arguments or input files that cannot be used, 1 for an
  // error status or a time-out while running, 3 for a warning status, 4 for a driver that does not
  // load. A driver path that does not exist is a bad argument (2), while an existing text file
  // given as the driver fails on loading (4).
  const Case cases[] = {
      {{"frobnicate"}, 2, "dacout: unknown command 'frobnicate'"},
      {{"lead", "12x"}, 2, "dacout: VALUE: malformed number '12x'"},
      {{"chip", "write", "0", "5"}, 2, "Usage: write"},
      {{"--init", "/no/such.ini", "info"}, 2, "dacout: /no/such.ini: cannot open the initialisation file"},
      {{"--init", badIni, "info"}, 2, "bad.ini:2: expected 'key = value', found 'daccnt 3'"},
      {{"--init", otherPid, "info"}, 1, "dacout: SIDE_initData: ERR_ID_MISMATCH (0xC000040A)"},
      {{"--read-only", "start"}, 1, "dacout: start: ERR_READ_ONLY_ACCESS (0xC000010A)"},
      {{"leadfields"}, 3, "dacout: leadfields: warning WARN_NOT_READY (0x40000401)"},
      {{"run", badScript}, 2, "bad.txt:3: lead: VALUE: malformed number '12x'"},
      {{"run", "/no/such.txt"}, 2, "dacout: /no/such.txt: cannot open the script"},
      {{"--board", badBoard, "caps"}, 2, "board.txt:1: unknown key 'dacblock'"},
      {{"--fault", "read 3 zz fail 1", "caps"}, 2, "dacout: --fault 'read 3 zz fail 1': bad register 'zz'"},
      {{"--driver", "/no/such.so", "status"}, 2, "dacout: --driver /no/such.so: no such file"},
      {{"--driver", badBoard, "status"}, 4, "dacout: cannot load"},
      {{"play", "/no/such.raw"}, 2, "dacout: /no/such.raw: cannot open the sample file"},
      {{"regs", "wait", "5.0x10", "1", "--timeout", "20"}, 1, "regs wait 5.0x10 1: timed out after 20 ms"},
      {{"regs", "read", "D.0x400"}, 2, "bad register 'D.0x400'"},
      {{"board", "--remove"}, 2, "--remove is for a shared board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new process for each case, so no case depends on what an earlier one left behind.
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

TEST_F(DacoutTest, JsonReportsAFailureWithItsStatus) {
  const Outcome run = Run({"--json", "--read-only", "lead", "1"});
  EXPECT_EQ(run.exit, 1);
  // A failing command still has to leave a complete JSON document on standard output; setup
  // succeeded here, so the document holds the setup as well as the one refused command.
  const json doc = run.Json();
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["exitCode"], 1);
  EXPECT_EQ(doc["setup"]["access"], "read-only");
  ASSERT_EQ(doc["commands"].size(), 1u);
  EXPECT_EQ(doc["commands"][0]["statusName"], "ERR_READ_ONLY_ACCESS");
  EXPECT_EQ(doc["commands"][0]["statusHex"], "0xC000010A");
  // What a monitoring application may do still works read-only.
  const Outcome reading = Run({"--json", "--read-only", "lead"});
  EXPECT_EQ(reading.exit, 0) << reading.err;
  EXPECT_EQ(reading.Json()["commands"][0]["statusName"], "SIDE_OK");
}

TEST_F(DacoutTest, BadScriptLineStopsTheScriptBeforeAnythingRuns) {
  const std::string board = SharedName();
  // The first two lines are valid and the third lacks its address. If lines were checked one at a
  // time as they ran, the write of 7 would already be on the board when the mistake was found.
  const std::string script = File("half.txt", "regs write 5.0x10 7\nlead 1\nchip read 0\n");
  const Outcome run = Run({"--board-shared", board, "--trace", "run", script});
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.err.find("half.txt:3: chip: ADDRESS is required"), std::string::npos) << run.err;
  // With --trace, setting up a module prints its register accesses, so empty output shows that not
  // even the setup took place.
  EXPECT_EQ(run.out, "") << "no command ran, no module was set up";
  const Outcome read = Run({"--board-shared", board, "--json", "regs", "read", "5.0x10"});
  ASSERT_EQ(read.exit, 0) << read.err;
  // A second process looks at the same board: 0 instead of 7 proves that the script's first line
  // never reached it.
  EXPECT_EQ(read.Json()["commands"][0]["result"]["value"], 0);
}

TEST_F(DacoutTest, TwoProcessesOnOneSharedBoardRunTheFirstUseResetOnce) {
  const std::string board = SharedName();
  // Block 5 carries no identifier; its register 0x10 is the two scripts'
  // meeting point: A sets up its module first and keeps it while B sets up.
  const std::string first = File("a.txt",
                                 "caps\n"
                                 "regs write 5.0x10 1\n"
                                 "regs wait 5.0x10 2 --timeout 20000\n");
  // B waits for the 1 that A writes after its own setup, and A stays alive until B writes 2 after
  // `caps`. Moving `caps` or either write would let the two setups overlap in another order, and
  // the reset counts below would no longer be certain.
  const std::string second = File("b.txt",
                                  "regs wait 5.0x10 1 --timeout 20000\n"
                                  "caps\n"
                                  "regs write 5.0x10 2\n");
  Outcome a;
  Outcome b;
  // Run returns when its child has ended, so the two need a thread each: one after the other, A
  // would wait 20 seconds for a 2 that B had no chance to write. Each thread fills its own
  // Outcome, and both are read after the joins.
  std::thread runA([&] { a = Run({"--board-shared", board, "--json", "--trace", "run", first}); });
  std::thread runB([&] { b = Run({"--board-shared", board, "--json", "--trace", "run", second}); });
  runA.join();
  runB.join();
  ASSERT_EQ(a.exit, 0) << a.err;
  ASSERT_EQ(b.exit, 0) << b.err;
  const json docA = a.Json();
  const json docB = b.Json();
  EXPECT_EQ(docA["setup"]["service"], docB["setup"]["service"]) << "one board, one service";
  EXPECT_EQ(docA["setup"]["available"], 1);
  EXPECT_EQ(docB["setup"]["available"], 1);
  // One clearing write for each of the registers 1 to 31. B must show none, since a reset by the
  // second process would wipe settings the first is still using.
  EXPECT_EQ(dacouttest::ResetClearingWrites(docA["setup"]["trace"]), 31) << "A found the board unused";
  EXPECT_EQ(dacouttest::ResetClearingWrites(docB["setup"]["trace"]), 0) << "B found it initialised by A";
  EXPECT_EQ(docB["commands"][1]["result"]["available"], 1);
}

TEST_F(DacoutTest, SharedBoardKeepsRegistersAndSamplesAcrossProcesses) {
  const std::string board = SharedName();
  // Each of these runs ends before the next begins, so what the later ones find can have been kept
  // by the board alone.
  ASSERT_EQ(Run({"--board-shared", board, "word16", "0x1234"}).exit, 0);
  ASSERT_EQ(Run({"--board-shared", board, "regs", "write", "D.0x120", "5"}).exit, 0);
  ASSERT_EQ(Run({"--board-shared", board, "write", "01020304"}).exit, 0);
  ASSERT_EQ(Run({"--board-shared", board, "write", "0506"}).exit, 0);
  const Outcome dump = Run({"--board-shared", board, "--json", "regs", "dump", "D"});
  ASSERT_EQ(dump.exit, 0) << dump.err;
  const json result = dump.Json()["commands"][0]["result"];
  // Each later process's driver found its shared state fresh and reset the
  // DAC block's registers 1..31 again; 0x120 lies outside them.
  EXPECT_EQ(result["blocks"][0]["indirect"]["0x120"], 5);
  // The two `write` commands add up across processes: 01020304 is 4 bytes and 0506 is 2, giving 2
  // writes and 6 bytes.
  EXPECT_EQ(result["sampleWrites"], 2);
  EXPECT_EQ(result["sampleBytes"], 6);
  const Outcome word = Run({"--board-shared", board, "--json", "regs", "read", "D.0x10"});
  EXPECT_EQ(word.Json()["commands"][0]["result"]["value"], 0)
      << "the last driver's first-use reset cleared it";
  EXPECT_EQ(Run({"--board-shared", board, "board", "--remove"}).exit, 0);
  // The second removal finds no board and fails. The read after it creates an empty one under the
  // same name, so 0x120 reads 0 instead of the 5 written earlier.
  EXPECT_EQ(Run({"--board-shared", board, "board", "--remove"}).exit, 1);
  const Outcome fresh = Run({"--board-shared", board, "--json", "regs", "read", "D.0x120"});
  EXPECT_EQ(fresh.Json()["commands"][0]["result"]["value"], 0);
}

TEST_F(DacoutTest, PlayStreamsTheSampleFileAndDrawsWhatArrived) {
  const std::string plot = (dir_ / "sine.svg").string();
  const Outcome run = Run({"--json", "play", Example("sine.txt"), "--plot", plot});
  ASSERT_EQ(run.exit, 0) << run.err;
  const json result = run.Json()["commands"][0]["result"];
  EXPECT_EQ(result["bytes"], 256 * 4) << "256 samples in 32-bit FIFO words";
  EXPECT_EQ(result["delivered"], 256 * 4);
  // 256 samples of 4 bytes are 1024 bytes, which is two chunks of 512.
  EXPECT_EQ(result["writes"], 2) << "chunks of the FIFO's 512 bytes";
  EXPECT_EQ(result["plotWords"], 256);
  const std::string svg = Slurp(plot);
  // rfind with position 0 can match only at the very start, so this tests a prefix without
  // searching the rest of the text.
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  // Full scale of the 32-bit words by default, negative labels with their
  // minus sign; the samples' own span with --plot-scale data.
  EXPECT_NE(svg.find(">\u22122000000000<"), std::string::npos) << "the full scale labels the axis";
  ASSERT_EQ(Run({"play", Example("sine.txt"), "--plot", plot, "--plot-scale", "data"}).exit, 0);
  const std::string data = Slurp(plot);
  EXPECT_NE(data.find(">30000<"), std::string::npos) << "the sine's peak labels the top";
  EXPECT_NE(data.find(">\u221230000<"), std::string::npos);

  // Chunks of whole FIFO words, the last one what is left of the file.
  const std::string raw = File("nine.raw", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
  const Outcome chunked = Run({"--json", "play", raw, "--chunk", "4"});
  ASSERT_EQ(chunked.exit, 0) << chunked.err;
  // Nine bytes in chunks of 4 go out as 4, 4 and 1; the short remainder is delivered as well, not
  // dropped.
  EXPECT_EQ(chunked.Json()["commands"][0]["result"]["writes"], 3);
  EXPECT_EQ(chunked.Json()["commands"][0]["result"]["delivered"], 9);
}

TEST_F(DacoutTest, BoardDescriptionAndFaultsShapeWhatTheDriverFinds) {
  // The default board has its DAC block at 3, so an answer of 6 shows that the driver searched the
  // described board and did not assume a position.
  const std::string moved = File("moved.txt", "dac-block = 6\nmain-block = 2\n");
  const Outcome block = Run({"--json", "--board", moved, "block"});
  ASSERT_EQ(block.exit, 0) << block.err;
  EXPECT_EQ(block.Json()["commands"][0]["result"]["block"], 6);

  // The block search reads register 0x100, and this rule gives the same wrong answer in every
  // block, so no block is accepted. The command itself still ends with 0: it reports block -1, and
  // the missing service appears as a note on standard error.
  const Outcome faulty = Run({"--json", "--fault", "read any 0x100 answer 0x00030000", "block"});
  ASSERT_EQ(faulty.exit, 0) << faulty.err;
  EXPECT_EQ(faulty.Json()["setup"]["available"], 0) << "a non-zero success word fails the block search";
  EXPECT_EQ(faulty.Json()["commands"][0]["result"]["block"], -1);
  EXPECT_NE(faulty.err.find("the DAC service is not available"), std::string::npos) << faulty.err;
}

TEST_F(DacoutTest, InfoTellsIdentityTypeVersionAndServices) {
  // Both ways of creating the module must report the same identity; what differs is the entry
  // point named in the setup.
  for (const bool withInit : {false, true}) {
    SCOPED_TRACE(withInit);
    std::vector<std::string> args = {"--json"};
    if (withInit) args.insert(args.end(), {"--init", Example("dacout.ini")});
    args.push_back("info");
    const Outcome run = Run(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    const json doc = run.Json();
    EXPECT_EQ(doc["setup"]["create"]["entry"], withInit ? "SIDE_initData" : "SIDE_initAuto");
    const json result = doc["commands"][0]["result"];
    EXPECT_EQ(result["identity"], "type=0x55\nversion=0x2\npid=0x1A2B3C\n");
    EXPECT_EQ(result["info"]["product"], "MEZDACOUT");
    EXPECT_EQ(result["info"]["type"], 0x55);
    EXPECT_EQ(result["version"], json::array({0x10000, 0}));
    ASSERT_EQ(result["services"].size(), 1u);
    EXPECT_EQ(result["services"][0]["attribute"], 0x1415);
    EXPECT_EQ(result["services"][0]["serviceIndex"], 1);
  }
}

TEST_F(DacoutTest, EveryCommandHasHelpWithAnExample) {
  // The empty entry stands for `dacout --help` itself. A command missing from this list is not
  // tested, so a new one has to be added here by hand.
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"info"},
      {"caps"},
      {"run"},
      {"play"},
      {"demo"},
      {"lead"},
      {"word16"},
      {"switch"},
      {"leadfields"},
      {"pulse"},
      {"start"},
      {"stop"},
      {"status"},
      {"write"},
      {"block"},
      {"chip"},
      {"chip", "write"},
      {"chip", "read"},
      {"chip", "bank"},
      {"chip", "control"},
      {"strobe"},
      {"reset"},
      {"sel0"},
      {"sel1"},
      {"pulse-wait"},
      {"regs"},
      {"regs", "read"},
      {"regs", "write"},
      {"regs", "chip"},
      {"regs", "dump"},
      {"regs", "wait"},
      {"board"},
  };
  // Taken by value because --help is appended to the arguments while the list stays const.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    args.push_back("--help");
    const Outcome run = Run(args);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("Usage:"), std::string::npos);
    EXPECT_NE(run.out.find("Example"), std::string::npos);
    // An indented line that begins with the program's name, meaning the help shows a command the
    // user can copy.
    EXPECT_NE(run.out.find("\n  dacout "), std::string::npos);
  }
}

TEST_F(DacoutTest, DemoRunsOnTheDefaultBoard) {
  const Outcome run = Run({"demo"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("$ dacout info\n"), std::string::npos);
  EXPECT_NE(run.out.find("# DACCMD_PULSE_WAIT (0x1616)\n"), std::string::npos);
  EXPECT_NE(run.out.find("lead: 0x1 (the DAC block leads)\n"), std::string::npos);
}

}  // namespace
