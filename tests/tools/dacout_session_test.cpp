// dacout's sessions, sample formats, configuration and object listing, as a
// user meets them: the real binary run as a process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dacout_child.h"
#include "emu/shared_board.h"
#include "mdacout/version.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using dacouttest::Child;
using dacouttest::Slurp;
using Outcome = dacouttest::ChildResult;

// Tests dacout where state has to last or has to be carried between processes, and where input
// files must be turned into exact output. Run starts a child with its standard input taken from a
// file and waits for it, while Hold leaves one in the background that keeps a module on a shared
// board; both work in the fixture's temporary directory. Later children, and the test itself
// through emu::SharedBoard, reach the same board by name. On the way out, background children must
// end first, then the boards are removed, then the directory. The sample, configuration, object
// and plot tests build on the same helpers.
std::string Unique(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + std::to_string(getpid()) + "x" + std::to_string(counter++);
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : dir_(fs::temp_directory_path() / Unique("dacout-session")) { fs::create_directories(dir_); }
  ~SessionTest() override {
    // Must come first: a board in use by a live process is not given up, and the children's files
    // lie in the directory deleted below. Leaving it to the member's own destruction would be too
    // late, since that runs after this body.
    background_.clear();  // each still running is killed
    for (const std::string& name : shared_) emu::SharedBoard::Remove(name, &ignored_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Run: dacout with `args`, `input` on its standard input.
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
    // Every run gets an input file of its own, an empty one by default. A command that reads
    // standard input then meets its end at once and does not wait on the terminal the tests were
    // started from.
    const fs::path in = dir_ / (Unique("run") + ".in");
    std::ofstream(in, std::ios::binary) << input;
    dacouttest::ChildOptions options;
    options.input = in.string();
    return dacouttest::RunDacout(dir_, args, options);
  }

  // Hold: `dacout --board-shared NAME hold` in the background, once it
  // holds the module.
  Child& Hold(const std::string& board) {
    // Held by pointer so that the Child keeps its address when a later Hold makes the vector grow;
    // the reference given to the test stays valid until the fixture is destroyed.
    background_.push_back(
        std::make_unique<Child>(dir_, std::vector<std::string>{"--board-shared", board, "hold"}));
    Child& process = *background_.back();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls the child's output file until the word appears or ten seconds have passed. A time-out
    // is not reported here, so tests check the output themselves before they rely on the module
    // being held.
    while (Slurp(process.OutputPath()).find("holding") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return process;
  }

  // Stop: ends a background process with `signal`; answers its exit code
  // (-1 when a signal ended it).
  static int Stop(Child& process, int signal) {
    // Wait follows the signal directly, so when this returns the process is gone and no longer
    // counts as a holder. SIGINT and SIGTERM let `hold` finish and answer 0; SIGKILL gives -1.
    process.Signal(signal);
    return process.Wait().exit;
  }

  std::string File(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::string SharedName() { return Track(Unique("ses")); }
  // Track: a shared board name removed at the end of the test.
  std::string Track(const std::string& name) {
    // Noted when the name is chosen, before the board exists, so it is cleaned up however the test
    // ends.
    shared_.push_back(name);
    return name;
  }

  fs::path dir_;

 private:
  // Children started by Hold, owned here so that a test which fails half-way leaves none running.
  std::vector<std::unique_ptr<Child>> background_;
  std::vector<std::string> shared_;
  std::string ignored_;
};

TEST_F(SessionTest, ShellKeepsTheModuleSoLeadBitsSetEarlierReadBackLater) {
  // The input has no `exit`: the end of standard input closes the shell too, with 0 when no line
  // failed. Run as six separate commands without a shared board, `leadfields` would meet a new
  // module with no lead bit set.
  const Outcome run = Run({"shell"}, "lead 1\nstatus\nword16 0x12\nchip read 0 5\nlead\nleadfields\n");
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("lead: 0x1 (the DAC block leads)"), std::string::npos) << run.out;
  // A lead bit set means the fields can be read; a fresh module would
  // answer WARN_NOT_READY.
  EXPECT_NE(run.out.find("leadfields: sel-low 0x0"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("WARN_NOT_READY"), std::string::npos) << run.err;
}

TEST_F(SessionTest, ShellGoesOnAfterABadLineAndEndsWithItsExitCode) {
  // Good and bad lines are mixed so that each bad one is followed by one that must still work.
  // `--trace` in front of a command is meant for that command alone, and `play -` is refused
  // because it would swallow the rest of the session.
  const Outcome run = Run({"shell"},
                          "lead 7z\nbogus\n--trace lead 1\nplay --format text -\nhelp lead\ntrace "
                          "sideways\nlead\nexit\nlead 2\n");
  // The `lead` just before `exit` succeeds, yet the code is 2: a later success does not wipe out
  // an earlier bad line.
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.err.find("malformed number '7z'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("unknown command 'bogus'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("trace on or trace off"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("play: standard input holds the shell's commands"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("# DACCMD_SET_LEAD (0x1600)"), std::string::npos) << run.out;  // traced once
  EXPECT_EQ(run.out.find("# DACCMD_GET_LEAD"), std::string::npos) << run.out;           // not again
  EXPECT_NE(run.out.find("Usage: lead"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("lead: 0x1"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("lead := 0x2"), std::string::npos) << "nothing runs after exit: " << run.out;
}

TEST_F(SessionTest, HoldKeepsTheSharedStateForTheNextInvocations) {
  const std::string board = SharedName();
  Child& hold = Hold(board);
  // Hold gives up silently after its time limit, so this stops the test if the module was never
  // held.
  ASSERT_NE(Slurp(hold.OutputPath()).find("holding module DAC0"), std::string::npos);
  // Each Run from here is a separate process. With no holder, the lead bit would be lost when this
  // one ended, and the `leadfields` below would answer 3 in place of 0.
  ASSERT_EQ(Run({"--board-shared", board, "lead", "1"}).exit, 0);
  const Outcome read = Run({"--board-shared", board, "leadfields"});
  EXPECT_EQ(read.exit, 0) << read.err;
  const Outcome lead = Run({"--board-shared", board, "lead"});
  EXPECT_NE(lead.out.find("lead: 0x1"), std::string::npos) << lead.out << lead.err;
  // The held board is not removed from under its holder: a later process
  // would make a new one under the same name and lose the held state.
  const Outcome remove = Run({"--board-shared", board, "board", "--remove"});
  EXPECT_EQ(remove.exit, 1) << remove.out;
  EXPECT_NE(remove.err.find("in use by a live process"), std::string::npos) << remove.err;
  EXPECT_NE(Run({"--board-shared", board, "lead"}).out.find("lead: 0x1"), std::string::npos);
  // Ctrl-C is the usual way to end `hold`, so it has to count as success and release the module,
  // not as death by a signal.
  EXPECT_EQ(Stop(hold, SIGINT), 0);
  EXPECT_NE(Slurp(hold.OutputPath()).find("released module DAC0"), std::string::npos);
  // With nobody holding it, the next invocation finds the state fresh.
  const Outcome alone = Run({"--board-shared", board, "leadfields"});
  // 3 is the exit code for a warning, here that no lead bit is set: the state set under the holder
  // is gone.
  EXPECT_EQ(alone.exit, 3) << alone.out;
}

// Little-endian bytes of `value` in `width` bytes.
std::string Bytes(std::int64_t value, int width) {
  std::string bytes;
  // The cast to unsigned keeps the two's complement pattern and makes the shift well defined for
  // negative values. For example, -5 in 3 bytes gives FB FF FF, and -32768 in 2 bytes gives 00 80.
  for (int i = 0; i < width; ++i)
    bytes += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

// A PCM WAV file of `channels` channels of `bits`, the frames interleaved.
std::string Wav(int bits, int channels, const std::vector<std::int64_t>& samples) {
  const int width = bits / 8;
  std::string data;
  for (std::int64_t sample : samples) data += Bytes(sample, width);
  // The RIFF size counts everything after itself: 4 bytes of "WAVE", 24 for the fmt chunk, 8 for
  // the data header, together 36, plus the samples. The fmt chunk says PCM (1) at 8000 frames per
  // second; 16-bit stereo gives 4 bytes per frame and 32000 bytes per second.
  std::string wav = "RIFF" + Bytes(static_cast<std::int64_t>(36 + data.size()), 4) + "WAVEfmt " +
                    Bytes(16, 4) + Bytes(1, 2) + Bytes(channels, 2) + Bytes(8000, 4) +
                    Bytes(8000 * channels * width, 4) + Bytes(channels * width, 2) + Bytes(bits, 2) + "data" +
                    Bytes(static_cast<std::int64_t>(data.size()), 4) + data;
  return wav;
}

// The suffix of `file` matters, since dacout picks the format from it unless an option names one;
// some names are in capitals to show that case makes no difference. `words` holds the samples' own
// values, widened to 32 bits with their sign and not scaled.
struct FormatCase {
  const char* label;
  const char* file;
  std::string bytes;
  std::vector<std::string> options;
  std::vector<std::int32_t> words;  // at the converter, one per sample
};

TEST_F(SessionTest, EverySampleFormatReachesTheSinkAsTheExpectedWords) {
  // In the offset binary case 0x8000 stands for zero, so 80 00, 00 00, FF FF and 80 05 become 0,
  // -32768, 32767 and 5. Its bytes contain zeros, so the string needs the explicit length 8;
  // without it the text would stop after the first byte. Columns and channels count from 1, and
  // the CSV header and comment line yield no sample.
  const std::vector<FormatCase> cases = {
      {"wav 16-bit, channel 2",
       "tone.wav",
       Wav(16, 2, {1, -1, 2, -32768, 3, 32767}),
       {"--channel", "2"},
       {-1, -32768, 32767}},
      {"wav 24-bit mono", "TONE.WAV", Wav(24, 1, {-8388608, 8388607, -5}), {}, {-8388608, 8388607, -5}},
      {"csv column 2 with a header",
       "scope.csv",
       "t;volts\n0;10\n1;-20\n# note\n2;30\n",
       {"--column", "2"},
       {10, -20, 30}},
      {"raw 16-bit big-endian offset binary",
       "dump.bin",
       std::string("\x80\x00\x00\x00\xFF\xFF\x80\x05", 8),
       {"--word", "16", "--endian", "big", "--offset-binary"},
       {0, -32768, 32767, 5}},
      {"raw 8-bit, repeated",
       "bytes.raw",
       std::string("\x01\xFF", 2),
       {"--word", "8", "--repeat", "2"},
       {1, -1, 1, -1}},
      {"text", "s.TXT", "5\n-6\n", {}, {5, -6}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    const bool wav = std::string(c.file).find(".wav") != std::string::npos ||
                     std::string(c.file).find(".WAV") != std::string::npos;
    // A build without WAV support has to refuse such a file with a clear message; the loop then
    // goes on, so the other formats are tested in either build.
    if (wav && !DACOUT_READS_WAV) {
      const Outcome refused = Run({"play", File(c.file, c.bytes)});
      EXPECT_EQ(refused.exit, 2);
      EXPECT_NE(refused.err.find("reads no WAV files"), std::string::npos) << refused.err;
      continue;
    }
    // A new board for each case, because a shared board keeps adding to its samples and would mix
    // one case's words with the next.
    const std::string board = SharedName();
    std::vector<std::string> args = {"--board-shared", board, "play", File(c.file, c.bytes)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = Run(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    std::string error;
    // The player has ended by now. The board outlives it, and the test opens it by name to read
    // the stored bytes directly, without going through dacout's own reporting.
    auto sink = emu::SharedBoard::Open(board, emu::BoardConfig{}, &error);
    ASSERT_NE(sink, nullptr) << error;
    const std::vector<std::uint8_t> kept = sink->Samples();
    // Every sample takes one 4-byte FIFO word, whatever its width in the file. It is an ASSERT
    // because the loop below indexes `kept` by the expected count.
    ASSERT_EQ(kept.size(), c.words.size() * 4);
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      std::uint32_t word = 0;
      // Puts the word together from its lowest byte up: FB FF FF FF becomes 0xFFFFFFFB, which
      // reads as -5 once signed.
      for (std::size_t b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(kept[4 * i + b]) << (8 * b);
      EXPECT_EQ(static_cast<std::int32_t>(word), c.words[i]) << "word " << i;
    }
  }
}

TEST_F(SessionTest, StandardInputNeedsAFormatAndIsReadWhenGivenOne) {
  const std::string board = SharedName();
  // A file's format can come from its name, but "-" has no suffix to go by, so the command is
  // refused as bad usage.
  const Outcome unnamed = Run({"play", "-"}, "1\n2\n");
  EXPECT_EQ(unnamed.exit, 2);
  EXPECT_NE(unnamed.err.find("give --format"), std::string::npos) << unnamed.err;
  const Outcome piped = Run({"--board-shared", board, "play", "--format", "csv", "-"}, "7\n8\n9\n");
  EXPECT_EQ(piped.exit, 0) << piped.err;
  // Three samples at 4 bytes each make the 12.
  EXPECT_NE(piped.out.find("played 12 of 12 bytes"), std::string::npos) << piped.out;
}

TEST_F(SessionTest, SampleErrorsNameTheLineOrTheIndex) {
  struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> options;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"big.txt",
       "1\n\n4294967296\n",
       {},
       "big.txt:3: 4294967296 does not fit the board's 32-bit FIFO words"},
      {"bad.csv", "1,2\n3,x\n", {"--column", "2"}, "bad.csv:2: column 2: 'x' is not an integer sample"},
      {"short.csv", "1,2\n3\n", {"--column", "2"}, "short.csv:2: no column 2"},
      {"odd.bin", "12345", {"--word", "16"}, "5 bytes are not a whole number of 16-bit samples"},
      {"stereo.wav",
       Wav(16, 2, {1, 2}),
       {},
       DACOUT_READS_WAV ? "the file has 2 channels: choose one with --channel 1..2" : "reads no WAV files"},
      {"noext", "1\n", {}, "cannot tell the sample format from the name: give --format"},
      {"flags.txt", "1\n", {"--endian", "big"}, "--word, --endian and --offset-binary are for raw samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"play", File(c.file, c.bytes)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = Run(args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(SessionTest, ConfigShowsTheSharedRecordWithTheOriginOfEachField) {
  // Two settings at the top level and one inside a group. The group's `bits` has to be passed
  // over, so the value checked for it below is 24 and not 12.
  const std::string init = File("cfg.ini", "daccnt = 4\ndacfifosize = 2048\n#begin g\nbits = 12\n#end\n");
  const Outcome run = Run({"--json", "--init", init, "config"});
  ASSERT_EQ(run.exit, 0) << run.err;
  const json doc = json::parse(run.out);
  std::map<std::string, json> fields;
  for (const json& field : doc["commands"][0]["result"]["record"]) fields[field["name"]] = field;
  // Checked before the lookups, because operator[] on the map adds an empty entry for a name that
  // is not there.
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields["daccnt"]["value"], 4);
  EXPECT_EQ(fields["daccnt"]["origin"], "initialisation file");
  EXPECT_EQ(fields["dacfifosize"]["value"], 2048);
  EXPECT_EQ(fields["dacfifosize"]["origin"], "initialisation file");
  // bits inside a group is not read: the identification data's converter
  // record gives it.
  EXPECT_EQ(fields["bits"]["value"], 24);
  EXPECT_EQ(fields["bits"]["origin"], "identification data (converter record)");
  EXPECT_EQ(fields["extclk"]["origin"], "template");
  EXPECT_EQ(fields["initDone"]["value"], 1);
  // The identification data still says 8 while the record in use says 4: the initialisation file
  // wins, and both values remain visible.
  EXPECT_EQ(doc["commands"][0]["result"]["idRecords"]["count"]["daccnt"], 8);
  // Lists what the file set and took effect, so the grouped `bits` must not appear here.
  EXPECT_EQ(doc["commands"][0]["result"]["configured"], json({{"daccnt", 4}, {"dacfifosize", 2048}}));

  // Without identification data: the template, and the FIFO size the
  // service measured on the board (128 words of 32 bits).
  const Outcome bare = Run({"--json", "--no-idimg", "config"});
  ASSERT_EQ(bare.exit, 0) << bare.err;
  const json bareDoc = json::parse(bare.out);
  for (const json& field : bareDoc["commands"][0]["result"]["record"]) {
    // 128 words of 4 bytes make 512. This field has an origin of its own, and initDone is left out
    // of the comparison; the remaining ones must come from the template.
    if (field["name"] == "dacfifosize") {
      EXPECT_EQ(field["value"], 512);
      EXPECT_EQ(field["origin"], "measured by the service");
    } else if (field["name"] != "initDone") {
      EXPECT_EQ(field["origin"], "template") << field.dump();
    }
  }

  const Outcome plain = Run({"config"});
  ASSERT_EQ(plain.exit, 0) << plain.err;
  // With no initialisation file the count of 8 from the identification data applies. The match
  // includes the column spacing, so a change to the table's layout shows up here.
  EXPECT_NE(plain.out.find("daccnt                8  identification data (count record)"), std::string::npos)
      << plain.out;
  const Outcome info = Run({"--init", init, "info"});
  EXPECT_NE(info.out.find("configured: daccnt 4, dacfifosize 2048"), std::string::npos) << info.out;
}

TEST_F(SessionTest, ObjectsCleanRemovesWhatAKilledProcessLeftAndKeepsWhatIsHeld) {
  // Short enough that the service is named after the board ("DAC0:NAME").
  const std::string tag = "o" + std::to_string(getpid() % 100000);
  // Both names begin with the same tag, so one --match selects exactly this test's objects and
  // leaves those of other programs on the machine alone.
  const std::string killedBoard = Track(tag + "k");
  const std::string heldBoard = Track(tag + "h");
  Child& killed = Hold(killedBoard);
  ASSERT_NE(Slurp(killed.OutputPath()).find("holding"), std::string::npos);
  // SIGKILL cannot be caught, so the holder has no chance to release anything and its objects stay
  // behind without an owner, which is the situation to clean up.
  Stop(killed, SIGKILL);
  Child& held = Hold(heldBoard);
  ASSERT_NE(Slurp(held.OutputPath()).find("holding"), std::string::npos);

  const Outcome listed = Run({"--json", "objects", "--match", tag});
  ASSERT_EQ(listed.exit, 0) << listed.err;
  std::map<std::string, std::string> holders;
  const json doc = json::parse(listed.out);
  for (const json& object : doc["commands"][0]["result"]["objects"]) {
    holders[object["name"]] = object["holders"];
  }
  // Each board: the board itself, the service's shared block and mutex.
  ASSERT_EQ(holders.size(), 6u) << listed.out;
  EXPECT_EQ(holders["mdacout_board_" + killedBoard], "free");
  EXPECT_EQ(holders["mdacout_board_" + heldBoard], "held");

  const Outcome cleaned = Run({"objects", "--clean", "--match", tag});
  ASSERT_EQ(cleaned.exit, 0) << cleaned.err;
  // Each board accounts for three objects, so three of the six go: those of the killed holder.
  EXPECT_NE(cleaned.out.find("removed 3 of 6 objects"), std::string::npos) << cleaned.out;
  for (const auto& [name, state] : holders) {
    // Compares the state listed before cleaning with the files now in /dev/shm, not with the
    // command's own report: an object survives exactly when it was held.
    EXPECT_EQ(fs::exists("/dev/shm/" + name), state == "held") << name;
  }
  EXPECT_EQ(Stop(held, SIGTERM), 0);
}

// An object of another user under a service's name: the driver leaves it
// alone, and objects says whose it is and how an administrator removes it.
TEST_F(SessionTest, ObjectsNamesTheOwnerOfAnotherUsersObjectAndTheCommandThatRemovesIt) {
  // Giving a file to another user takes root privileges, so an ordinary run skips the test and
  // does not fail it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give an object away";
  const std::string tag = "f" + std::to_string(getpid() % 100000);
  const std::string name = "mutex_" + tag + "_5";
  // O_EXCL makes this fail if the name already exists, so the test cannot take over, and later
  // unlink, an object some other process uses.
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The result is stored, not asserted on the spot, so that the descriptor is closed before a
  // failure can leave the test.
  const bool given = ::ftruncate(fd, 16) == 0 && ::fchown(fd, 54321, 54321) == 0;
  ::close(fd);
  ASSERT_TRUE(given);
  const Outcome listed = Run({"objects", "--match", tag});
  ::shm_unlink(("/" + name).c_str());
  // The object is already unlinked, so a failing expectation from here on leaves nothing behind;
  // the listing was taken while it still existed.
  EXPECT_EQ(listed.exit, 0) << listed.err;
  EXPECT_NE(listed.out.find("/dev/shm/" + name + " belongs to uid 54321"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("removes it with: sudo rm /dev/shm/" + name), std::string::npos) << listed.out;
}

TEST_F(SessionTest, VersionNamesTheProjectTheDriverAndItsVersionPair) {
  const Outcome run = Run({"--version"});
  ASSERT_EQ(run.exit, 0) << run.err;
  // Position 0 ties the match to the start of the output, and the newline after the version keeps
  // a longer version string from passing.
  EXPECT_EQ(run.out.rfind(std::string("dacout ") + MDACOUT_VERSION_STRING + "\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("driver: "), std::string::npos);
  EXPECT_NE(run.out.find("driver version: 0x10000 0x0"), std::string::npos) << run.out;
  // Each optional feature is either among those the build has or named
  // with what it lacks, never both and never left out.
  for (const char* feature : {"line editing", "WAV files", "browser panel"}) {
    SCOPED_TRACE(feature);
    // The newline in front ties the match to the start of a line. The search for the line's end
    // then starts one character later, or it would find that same newline again.
    const std::size_t has = run.out.find("\nfeatures: ");
    const std::size_t lacks = run.out.find("\nlacks: ");
    ASSERT_NE(has, std::string::npos) << run.out;
    const std::string hasLine = run.out.substr(has, run.out.find('\n', has + 1) - has);
    const std::string lacksLine =
        lacks == std::string::npos ? "" : run.out.substr(lacks, run.out.find('\n', lacks + 1) - lacks);
    // Each side is true when the feature is absent from that line. The two differ only if the
    // feature is on exactly one line; on both or on neither they are equal and the check fails.
    EXPECT_NE(hasLine.find(feature) == std::string::npos, lacksLine.find(feature) == std::string::npos)
        << run.out;
  }
  // --version asks the driver for its version pair, so a driver that is not there ends with 4, the
  // code for a driver that cannot be loaded.
  const Outcome missing = Run({"--driver", (dir_ / "none.so").string(), "--version"});
  EXPECT_EQ(missing.exit, 4);
}

TEST_F(SessionTest, QuietDropsTheNotesAndVerboseAddsTheSetup) {
  // Block 3 is the DAC block of the default board. Failing its read of register 0x100 leaves the
  // driver without a service and so produces the note that -q has to silence.
  const std::vector<std::string> faulty = {"--fault", "read 3 0x100 fail 0xC00E0005", "block"};
  std::vector<std::string> quiet = {"-q"};
  quiet.insert(quiet.end(), faulty.begin(), faulty.end());
  EXPECT_EQ(Run(faulty).err.find("not available") == std::string::npos, false);
  EXPECT_EQ(Run(quiet).err.find("not available"), std::string::npos);
  const Outcome verbose = Run({"-v", "status"});
  EXPECT_NE(verbose.out.find("setup service: DAC0-"), std::string::npos) << verbose.out;
  // Asking for less and for more output at once is a contradiction, treated as bad usage.
  EXPECT_EQ(Run({"-q", "-v", "status"}).exit, 2);
}

TEST_F(SessionTest, TheManualPageIsBuiltFromTheHelp) {
  // Reads the page made by the build, at a path given at compile time. Looking for two command
  // names shows that the commands' help went into it and not just the title line.
  const std::string page = Slurp(DACOUT_MAN_PAGE);
  EXPECT_NE(page.find(".TH DACOUT \"1\""), std::string::npos);
  EXPECT_NE(page.find("hold"), std::string::npos);
  EXPECT_NE(page.find("shell"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(SessionTest, PlotDrawsOnePointATimeAxisAndSaysWhatItLeftOut) {
  // Every run in this test writes to the same path, so the file has to be read before the next
  // `play` replaces it.
  const std::string plot = (dir_ / "p.svg").string();
  ASSERT_EQ(Run({"play", File("one.txt", "-7\n"), "--plot", plot}).exit, 0);
  EXPECT_NE(Slurp(plot).find("<circle"), std::string::npos) << "a single word is a point";

  ASSERT_EQ(
      Run({"play", File("ten.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"), "--rate", "1000", "--plot", plot})
          .exit,
      0);
  const std::string timed = Slurp(plot);
  EXPECT_NE(timed.find("time in seconds at 1000 samples/s"), std::string::npos);
  // The first sample is at time 0, so the tenth is at 9/1000 of a second, not at 0.010.
  EXPECT_NE(timed.find(">0.009<"), std::string::npos) << "the last sample's time labels the axis";
  EXPECT_EQ(timed.find("only the first"), std::string::npos);

  // The board keeps 16 bytes of samples, which is 4 words of 4 bytes. All 10 words are still
  // delivered, but only those 4 can be read back for drawing.
  const std::string small = File("small.txt", "sample-bound = 16\n");
  const Outcome kept =
      Run({"--board", small, "play", File("ten.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"), "--plot", plot});
  ASSERT_EQ(kept.exit, 0) << kept.err;
  EXPECT_NE(Slurp(plot).find("only the first 4 of the 10 words delivered are drawn"), std::string::npos);
  // The note has to be in the command's output as well as in the drawing, so a user who does not
  // open the plot still learns that it is cut short.
  EXPECT_NE(kept.out.find("plot: only the first 4"), std::string::npos) << kept.out;
}

}  // namespace
