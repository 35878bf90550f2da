// dacout given what a user gets wrong: every input it reads, every value it
// sends, every service it relies on, checked before anything happens, with
// a message that names the mistake and an exit code that is not 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dacout_child.h"

namespace dacouttest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts the built dacout program as a child process and judges it from outside: exit code,
// signal, output, peak memory and the named objects it leaves behind. The fixture gives a test its
// own folder, where input files are made before the child starts. A table of refusals feeds one
// parameterised test, which writes a row's files, resolves its file marks and looks for a part of
// the message. The other tests need more than one run or a special setting, such as a shared
// board, a closed descriptor, a signal or a memory limit.
class DacoutChecks : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart, and the counter keeps the
  // fixtures within one process apart: process 4711 would get dacout-checks-4711-0, then
  // dacout-checks-4711-1.
  DacoutChecks()
      : dir_(fs::temp_directory_path() / ("dacout-checks-" + std::to_string(getpid()) + "-" + Next())) {
    fs::create_directories(dir_);
  }
  // The overload with an error code reports a failed removal instead of throwing it, since an
  // exception leaving a destructor would end the whole test program.
  ~DacoutChecks() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // One counter serves the folders and the file names alike, so a number is not repeated within
  // the process. It is static because the constructor calls it while dir_ is still being built.
  static std::string Next() {
    static int counter = 0;
    return std::to_string(counter++);
  }

  // Writes the bytes unchanged and returns the full path for the command line. The unnamed stream
  // closes at the end of its statement, so the child finds the complete text. A second call with
  // the same name replaces the file.
  std::string File(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A file of `bytes` zero bytes that takes no room on the disk.
  std::string Sparse(const std::string& name, std::uintmax_t bytes) const {
    const fs::path path = dir_ / name;
    // resize_file works on an existing file only, so an empty one is created first.
    std::ofstream(path, std::ios::binary).close();
    // Growing the file adds zero bytes, which a file system with sparse files records as a hole.
    // That is what lets the tests ask for 64 or 256 MiB.
    fs::resize_file(path, bytes);
    return path.string();
  }
  // Waits for the child and returns its result. Runs share nothing but the folder's files, unless
  // they name the same shared board.
  ChildResult Run(const std::vector<std::string>& args, const ChildOptions& options = {}) const {
    return RunDacout(dir_, args, options);
  }
  // Points into the source tree, not into the test's folder, so these files are for reading only:
  // a change would be seen by the other tests.
  static std::string Example(const std::string& name) {
    return std::string(MDACOUT_SOURCE_DIR) + "/examples/" + name;
  }

  // Must be set before any helper runs, as File, Sparse and Run all build on it. The destructor
  // deletes it with everything inside.
  fs::path dir_;
};

// ---- refusals: one named test per row -------------------------------------

// Refusal: a command line the tool must refuse, with its exit code and a
// part of its message. In `args`, "@dir/NAME" is a file of the test's
// folder and "@example/NAME" a file of examples/; `files` are written into
// the folder first, `sparse` made there as files of that many zero bytes.
struct Refusal {
  std::string check;  // the check the row belongs to, the first part of its name
  std::vector<std::string> args;
  int exit;
  // Looked for in the error stream only, and as a part of it, so a row can leave out the temporary
  // folder in front of a file name.
  std::string fragment;
  std::vector<std::pair<std::string, std::string>> files = {};
  // A row that needs a sparse file but no written one still has to give an empty list for `files`,
  // because the fields are filled by position.
  std::vector<std::pair<std::string, std::uintmax_t>> sparse = {};
};

// Shows the row's command line in a failure report in place of the raw bytes of the struct.
void PrintTo(const Refusal& row, std::ostream* out) { *out << testing::PrintToString(row.args); }

// A mono 16-bit PCM WAV file whose header declares `declared` frames and
// that holds `held`.
std::string Wav(std::uint32_t declared, std::uint32_t held) {
  // Little-endian, as RIFF wants it: 16 becomes the bytes 10 00 00 00.
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  };
  // Keeps the low 16 bits and drops the rest, again with the low byte first.
  auto u16 = [](std::uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
  // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for the
  // data chunk's head make 36, plus 2 bytes per frame. With 1000 declared frames that is 2036, and
  // the data size is 2000. Both sizes follow `declared`, so only the samples themselves can fall
  // short.
  std::string file = "RIFF" + u32(36 + 2 * declared) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
                     u32(8000) + u32(16000) + u16(2) + u16(16) + "data" + u32(2 * declared);
  // Only this loop depends on `held`: Wav(1000, 478) ends after 956 bytes of samples. The ramp
  // rises by 64, which keeps 478 frames below the largest signed 16-bit value (477 * 64 = 30528).
  for (std::uint32_t i = 0; i < held; ++i) file += u16(i * 64);
  return file;
}

// The project's example identification image with `edits` (offset, byte)
// made to it.
std::string IdImage(const std::vector<std::pair<std::size_t, char>>& edits) {
  std::ifstream in(std::string(MDACOUT_SOURCE_DIR) + "/examples/submodule.idimg", std::ios::binary);
  // The brackets around the first iterator matter: without them the line would declare a function
  // instead of building a string.
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // at() checks the offset, so a missing or shortened example image raises an exception here
  // instead of the edit landing outside the string.
  for (const auto& [at, byte] : edits) image.at(at) = byte;
  return image;
}

// Built on the first call and then shared. A row's place in the table becomes part of its test's
// name, so a row added in the middle renumbers the tests after it; the message must be worded
// exactly as the tool writes it.
const std::vector<Refusal>& Refusals() {
  // A board description without a DAC block, shared by the rows that need a service which is not
  // available.
  const std::pair<std::string, std::string> noDac{"nodac.txt", "dac-block = none\n"};
  // Some expected numbers come from the input itself. The text image "hello\n" has 'o' (0x6F) and
  // a line feed (0x0A) at bytes 4 and 5, read low byte first as 0x0A6F, hence 2671 bytes. The
  // oversized files lie 1 MiB above their bound: 5u << 20 against 4 MiB, 65u << 20 against 64 MiB.
  // A refused value is shown in the field's own notation, so 0x10 for sel1 appears as 16 while the
  // chip address 0x80 stays hexadecimal.
  static const std::vector<Refusal> rows = {
      // Every input file is a regular file within its bound.
      {"InputFile",
       {"--idimg", "/tmp", "info"},
       2,
       "/tmp: cannot open the identification image: is a directory, not a file"},
      {"InputFile", {"play", "/tmp"}, 2, "/tmp: cannot open the sample file: is a directory"},
      {"InputFile", {"write", "--file", "/tmp"}, 2, "/tmp: cannot open the data file: is a directory"},
      {"InputFile",
       {"--init", "/tmp", "info"},
       2,
       "/tmp: cannot open the initialisation file: is a directory"},
      {"InputFile",
       {"--board", "/tmp", "caps"},
       2,
       "/tmp: cannot open the board description: is a directory"},
      {"InputFile", {"run", "/tmp"}, 2, "/tmp: cannot open the script: is a directory"},
      {"InputFile",
       {"--idimg", "/dev/zero", "info"},
       2,
       "/dev/zero: cannot open the identification image: not a regular file"},
      {"InputFile",
       {"--init", "/dev/zero", "info"},
       2,
       "/dev/zero: cannot open the initialisation file: not a regular file"},
      {"InputFile",
       {"--board", "/dev/zero", "caps"},
       2,
       "/dev/zero: cannot open the board description: not a regular file"},
      {"InputFile", {"play", "/dev/zero"}, 2, "not a regular file (give - to read standard input)"},
      {"InputFile",
       {"write", "--file", "/dev/zero"},
       2,
       "/dev/zero: cannot open the data file: not a regular file"},
      {"InputFile", {"run", "/dev/zero"}, 2, "/dev/zero: cannot open the script: not a regular file"},
      {"InputFile",
       {"--init", "@dir/big.ini", "info"},
       2,
       "big.ini: the initialisation file is larger than 4 MiB",
       {},
       {{"big.ini", 5u << 20}}},
      {"InputFile",
       {"run", "@dir/big.txt"},
       2,
       "big.txt: the script is larger than 4 MiB",
       {},
       {{"big.txt", 5u << 20}}},
      {"InputFile",
       {"write", "--file", "@dir/big.bin"},
       2,
       "big.bin: the data file is larger than 64 MiB",
       {},
       {{"big.bin", 65u << 20}}},
      {"InputFile",
       {"run", "/no/such.txt"},
       2,
       "/no/such.txt: cannot open the script: No such file or directory"},
      {"InputFile", {"--init", "", "info"}, 2, "--init: an empty file name"},
      {"InputFile",
       {"play", "@example/sine.txt", "--plot", "/nonexistent/x.svg"},
       2,
       "/nonexistent/x.svg: no folder /nonexistent"},
      {"InputFile", {"play", "@example/sine.txt", "--plot", ""}, 2, "--plot: an empty file name"},

      // Values wider than their field are refused naming field and range.
      {"FieldRange",
       {"sel0", "4"},
       2,
       "VALUE: 4 is out of range for the select field of DAC register 0x17: 0..3 (2 bits)"},
      {"FieldRange", {"sel1", "0x10"}, 2, "VALUE: 16 is out of range"},
      {"FieldRange", {"lead", "4"}, 2, "VALUE: 4 is out of range"},
      {"FieldRange",
       {"word16", "0x12345"},
       2,
       "VALUE: 0x12345 is out of range for the 16-bit word of DAC register 0x10: 0..0xFFFF"},
      {"FieldRange", {"chip", "write", "0", "0x100", "0"}, 2, "ADDRESS: 0x100 is out of range"},
      {"FieldRange",
       {"chip", "write", "0", "0x85", "0xAB"},
       2,
       "ADDRESS: 0x85 is out of range for the chip register; bit 7"},
      {"FieldRange", {"chip", "write", "4", "5", "0"}, 2, "SELECT: 4 is out of range"},
      {"FieldRange", {"chip", "write", "0", "5", "0x100"}, 2, "DATA: 0x100 is out of range"},
      {"FieldRange", {"chip", "read", "0", "0x80"}, 2, "ADDRESS: 0x80 is out of range"},
      {"FieldRange", {"chip", "bank", "0", "4", "0"}, 2, "BANK: 4 is out of range"},
      {"FieldRange",
       {"chip", "bank", "0", "1", "0", "--upper6", "0x40"},
       2,
       "--upper6: 0x40 is out of range"},
      {"FieldRange", {"chip", "bank", "0", "1", "0", "--bit1", "2"}, 2, "--bit1: 2 is out of range"},
      {"FieldRange", {"chip", "bank", "0", "1", "0", "--last", "0x100"}, 2, "--last: 0x100 is out of range"},
      {"FieldRange",
       {"chip", "control", "0", "--r0field", "32"},
       2,
       "--r0field: 32 is out of range for register 0, bits 4..0; the driver clamps any other value: 1 or "
       "4..20"},
      {"FieldRange", {"chip", "control", "0", "--r0field", "2"}, 2, "--r0field: 2 is out of range"},
      {"FieldRange", {"chip", "control", "0", "--r1field", "4"}, 2, "--r1field: 4 is out of range"},
      {"FieldRange",
       {"leadfields", "--sel-low", "0x20"},
       2,
       "--sel-low: 32 is out of range for bits 4..0 of register 5: 0..31 (5 bits)"},
      {"FieldRange", {"leadfields", "--flag14", "2"}, 2, "--flag14: 2 is out of range"},

      // Nothing is reported as done that did not happen.
      {"NotDone",
       {"--board", "@dir/nodac.txt", "write", "01020304"},
       1,
       "write: not sent: the DAC service is not available (--force",
       {noDac}},
      {"NotDone",
       {"--board", "@dir/nodac.txt", "start"},
       1,
       "start: not sent: the DAC service is not available",
       {noDac}},
      {"NotDone",
       {"--board", "@dir/nodac.txt", "play", "@example/sine.txt"},
       1,
       "not sent: the DAC service is not available",
       {noDac}},
      // The board refuses the block write (to block -1, or by the fault): the
      // driver says so by name, and its message names the request.
      {"NotDone",
       {"--board", "@dir/nodac.txt", "--force", "write", "01020304"},
       1,
       "write: ERR_BASE_REQUEST_FAILED (0xC0000413)",
       {noDac}},
      {"NotDone",
       {"--board", "@dir/nodac.txt", "--force", "write", "01020304"},
       1,
       "failed REG_WRITE_BLOCK of block -1",
       {noDac}},
      {"NotDone",
       {"--fault", "write-block any any fail 0xC00E0005", "write", "0102"},
       1,
       "write: ERR_BASE_REQUEST_FAILED"},
      {"NotDone",
       {"--fault", "write-block any any fail 0xC00E0005", "write", "0102"},
       1,
       "failed REG_WRITE_BLOCK of block 3, register 0x1 (answer 0xC00E0005)"},
      {"NotDone",
       {"--fault", "write-block any any fail 0xC00E0005", "play", "@example/sine.txt"},
       1,
       "ERR_BASE_REQUEST_FAILED"},

      // The initialisation file is checked.
      {"InitFile",
       {"--init", "@dir/a.ini", "info"},
       2,
       "a.ini:1: 'pid = zz': the value is not a number",
       {{"a.ini", "pid = zz\n"}}},
      {"InitFile",
       {"--init", "@dir/b.ini", "info"},
       2,
       "b.ini:2: 'bits = -5': the value is negative",
       {{"b.ini", "daccnt = 1\nbits = -5\n"}}},
      {"InitFile",
       {"--init", "@dir/c.ini", "info"},
       2,
       "c.ini:1: 'maxrate = 99999999999': the value is too large",
       {{"c.ini", "maxrate = 99999999999\n"}}},
      {"InitFile",
       {"--init", "@dir/d.ini", "info"},
       2,
       "d.ini:2: #begin without an #end",
       {{"d.ini", "daccnt = 1\n#begin x\nbits = 2\n"}}},
      {"InitFile",
       {"--init", "@dir/e.ini", "info"},
       2,
       "e.ini:2: #end without a #begin",
       {{"e.ini", "daccnt = 1\n#end\n"}}},
      {"InitFile",
       {"--init", "@dir/g.ini", "info"},
       2,
       "g.ini:1: 'pid = 09': the value is not a number (a leading 0 makes it octal)",
       {{"g.ini", "pid = 09\n"}}},

      // Options that cannot hold are refused.
      {"Option", {"--board-shared", "", "status"}, 2, "--board-shared: an empty name"},
      {"Option", {"--service", "", "status"}, 2, "--service: an empty name"},
      {"Option", {"--name", "", "status"}, 2, "--name: '' has 0 characters (1 to 31)"},
      {"Option", {"--name", std::string(300, 'n'), "status"}, 2, "has 300 characters (1 to 31)"},
      {"Option",
       {"--no-idimg", "--idimg", "@example/submodule.idimg", "info"},
       2,
       "--no-idimg and --idimg exclude each other"},
      {"Option", {"--frobnicate"}, 2, "dacout: unknown option '--frobnicate'"},
      {"Option", {"--frobnicate", "lead"}, 2, "dacout: unknown option '--frobnicate'"},
      {"Option", {"lead", "--frobnicate"}, 2, "dacout: lead: unknown option '--frobnicate'"},
      {"Option", {"chip", "frob"}, 2, "dacout: chip: unknown command 'frob'"},
      {"Option", {"regs", "frob"}, 2, "dacout: regs: unknown command 'frob'"},
      {"Option",
       {"play", "@example/sine.txt", "--rate", "0"},
       2,
       "--rate: '0' is not a rate: give the samples per second"},
      {"Option", {"play", "@example/sine.txt", "--rate", "abc"}, 2, "--rate: 'abc' is not a rate"},
      {"Option", {"objects", "--match", ""}, 2, "--match: an empty text matches every object"},
      {"Option",
       {"--board-shared", "\x1b[31m" + std::string(300, 'b'), "status"},
       2,
       "bad shared board name '\\x1B[31mbbb"},
      // The parser's own message quotes the word: cut at 60 characters as any echo.
      {"Option",
       {"caps", std::string(300, '\xFF')},
       2,
       [] {
         // Built in a loop because the echo escapes each byte: one 0xFF turns into the four
         // characters \xFF.
         std::string shown = "was not expected: ";
         // The cut counts characters of the input, not of the echo, so 60 bytes make 240
         // characters on the screen.
         for (int i = 0; i < 60; ++i) shown += "\\xFF";
         // The closing count is the full length of the argument, not the length shown.
         return shown + "... (300 characters)";
       }()},
      {"Option",
       {"play", "@example/sine.txt", "--chunk", "3"},
       2,
       "--chunk 3 is not a whole number of FIFO words: the FIFO word is 32 bits (4 bytes)"},

      // A mistyped word: the closest name, and the help of the command it was given to.
      {"Typo", {"stats"}, 2, "unknown command 'stats'; did you mean 'status'? (dacout --help"},
      {"Typo", {"--trce", "status"}, 2, "unknown option '--trce'; did you mean '--trace'? (dacout --help"},
      {"Typo",
       {"chip", "wirte", "0", "5", "1"},
       2,
       "chip: unknown command 'wirte'; did you mean 'write'? (dacout chip --help"},
      {"Typo",
       {"play", "@example/sine.txt", "--chunck", "4"},
       2,
       "play: unknown option '--chunck'; did you mean '--chunk'? (dacout play --help"},

      // Numbers say what is wrong with them.
      {"Number", {"lead", "-1"}, 2, "VALUE: negative values are not allowed here: 0..3 (2 bits)"},
      {"Number", {"word16", "-5"}, 2, "VALUE: negative values are not allowed here: 0..0xFFFF (16 bits)"},
      {"Number",
       {"chip", "bank", "0", "1", "0x1FFFFFFFF"},
       2,
       "WORD: '0x1FFFFFFFF' is too large for registers 6b+2"},
      {"Number", {"sel0", "99999999999999999999999"}, 2, "VALUE: '99999999999999999999999' is too large"},
      {"Number", {"lead", "1x"}, 2, "VALUE: malformed number '1x'"},
      {"Number", {"sel0", ""}, 2, "VALUE: an empty value where a number is needed: 0..3"},
      {"Number",
       {"play", "@example/sine.txt", "--repeat", "-2"},
       2,
       "--repeat: negative values are not allowed here"},

      // Hexadecimal bytes say what is wrong with them.
      {"Bytes", {"write", ""}, 2, "an empty word where hexadecimal bytes are needed"},
      {"Bytes", {"write", "01 02"}, 2, "'01 02' holds a blank"},
      {"Bytes", {"write", "012"}, 2, "'012' has 3 hexadecimal digits"},
      {"Bytes", {"write", "01zz"}, 2, "'01zz' is not hexadecimal: 'z' at digit 3"},
      {"Bytes", {"write", "0x"}, 2, "'0x' holds no hexadecimal digits"},
      {"Bytes",
       {"write", "--file", "@dir/empty.raw"},
       2,
       "empty.raw: the file is empty: nothing to write",
       {{"empty.raw", ""}}},

      // Samples: nothing guessed.
      {"Samples",
       {"play", "@dir/short.wav"},
       2,
       "short.wav: the header says 2000 bytes of samples (1000 frames), the file holds 956 (478 frames) "
       "(--truncated",
       {{"short.wav", Wav(1000, 478)}}},
      {"Samples", {"play", "@dir/empty.raw"}, 2, "empty.raw: no samples in the file", {{"empty.raw", ""}}},
      {"Samples", {"play", "--format", "raw", "-"}, 2, "standard input gave no bytes: nothing was played"},
      {"Samples",
       {"play", "@example/sine.txt", "--truncated"},
       2,
       "--channel and --truncated are for WAV samples"},

      // The identification image is checked for what the driver reads from it.
      {"IdImage",
       {"--idimg", "@dir/text.img", "info"},
       2,
       "text.img: not an identification image the driver can read: its size word (bytes 4..5) says 2671 "
       "bytes, the file holds 6 (--lax",
       {{"text.img", "hello\n"}}},
      {"IdImage",
       {"--idimg", "@dir/tag.img", "info"},
       2,
       "it begins with the tag 0x81, not the identity record (0x80)",
       {{"tag.img", IdImage({{0, '\x81'}})}}},
      {"IdImage",
       {"--idimg", "@dir/count.img", "info"},
       2,
       "no DAC count record (0x87) directly behind the identity record",
       {{"count.img", IdImage({{18, '\x88'}})}}},
      {"IdImage",
       {"--idimg", "@dir/fifo.img", "info"},
       2,
       "the FIFO record at byte 46 gives the width code 0",
       {{"fifo.img", IdImage({{0x35, '\0'}})}}},
      {"IdImage",
       {"--idimg", "@dir/cut.img", "info"},
       2,
       "the second run of records (from byte 79) holds no identity record",
       {{"cut.img", IdImage({{4, '\x4F'}})}}},
      {"IdImage",
       {"--idimg", "@dir/pid.img", "info"},
       2,
       "the identity record at byte 79 gives the pid 0xFFFFFFFF",
       {{"pid.img", IdImage({{0x56, '\xFF'}, {0x57, '\xFF'}, {0x58, '\xFF'}, {0x59, '\xFF'}})}}},
      {"IdImage",
       {"--idimg", "@dir/end.img", "info"},
       2,
       "no end tag (0x0 or 0xFFFF) ends the first run",
       {{"end.img", IdImage({{4, '\x40'}})}}},
  };
  return rows;
}

// GoogleTest wants unique names of letters, digits and underscores. The index makes them unique,
// the words make them readable: the first row, --idimg /tmp info, becomes
// InputFile_0_idimg_tmp_info.
std::string RefusalName(const ::testing::TestParamInfo<Refusal>& info) {
  // The check, the row's place among the rows, and its words (cut).
  std::string name = info.param.check + "_" + std::to_string(info.index);
  std::string words;
  for (const std::string& arg : info.param.args) {
    // Takes at most 24 characters of an argument, so that one of 300 does not push the others out
    // of the name.
    for (const char c : arg.substr(0, 24)) {
      // The cast is needed because some rows hold bytes such as 0xFF, which can be negative as a
      // plain char, and isalnum is undefined for those.
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        words += c;
      } else if (!words.empty() && words.back() != '_') {
        // A run of other characters becomes a single underscore, and none is put at the start, so
        // "--idimg" adds just "idimg".
        words += '_';
      }
    }
    // Separates this argument from the next. An argument without letters or digits adds nothing,
    // as the name then ends in an underscore already.
    if (!words.empty() && words.back() != '_') words += '_';
  }
  // Cut before the trailing underscores are removed, since the cut itself may leave one at the
  // end.
  if (words.size() > 48) words.resize(48);
  while (!words.empty() && words.back() == '_') words.pop_back();
  // A row without a single letter or digit in its words would still get a valid name from its
  // check and index.
  return words.empty() ? name : name + "_" + words;
}

// Takes the parameter through WithParamInterface because DacoutChecks already derives from Test;
// TestWithParam would bring in a second Test base.
class DacoutRefusal : public DacoutChecks, public ::testing::WithParamInterface<Refusal> {};

// Each row: no crash, its exit code, its message, nothing echoed whole.
TEST_P(DacoutRefusal, EndsWithItsExitCodeAndMessage) {
  const Refusal& row = GetParam();
  // The files have to exist before the child starts. They are written under their bare names, the
  // same names that "@dir/" resolves to below.
  for (const auto& [name, text] : row.files) File(name, text);
  for (const auto& [name, bytes] : row.sparse) Sparse(name, bytes);
  std::vector<std::string> args;
  for (const std::string& arg : row.args) {
    // rfind with position 0 matches at the start only, so a mark in the middle of an argument
    // stays as it is.
    if (arg.rfind("@dir/", 0) == 0) {
      // The mark "@dir/" is 5 characters long, and what follows is the name within the folder.
      args.push_back((dir_ / arg.substr(5)).string());
    } else if (arg.rfind("@example/", 0) == 0) {
      // Skips the 9 characters of "@example/".
      args.push_back(Example(arg.substr(9)));
    } else {
      args.push_back(arg);
    }
  }
  const ChildResult result = Run(args);
  // Checked apart from the exit code, so that a child ended by a signal is reported as a crash and
  // not merely as a wrong code.
  EXPECT_EQ(result.signal, 0) << "no crash";
  EXPECT_EQ(result.exit, row.exit) << result.err;
  EXPECT_NE(result.err.find(row.fragment), std::string::npos) << result.err;
  // Rows with very long arguments or large files would go past this bound if the message repeated
  // the input in full.
  EXPECT_LT(result.err.size(), 2000u) << "no input is echoed whole";
}

INSTANTIATE_TEST_SUITE_P(EachRow, DacoutRefusal, ::testing::ValuesIn(Refusals()), RefusalName);

// Removes a shared board when the test ends, passed or not.
struct BoardRemoval {
  // The folder the removing run works in. The guard is a local of the test body, so it is
  // destroyed before the fixture deletes that folder.
  fs::path dir;
  std::string name;
  // A failed ASSERT returns from the test body at once, and a destructor still runs then, where a
  // last statement of the test would be skipped.
  ~BoardRemoval() { RunDacout(dir, {"--board-shared", name, "board", "--remove"}); }
};

// A run started with one of descriptors 0..2 closed must not put the shared
// board there: a later process still finds the board as it was made.
TEST_F(DacoutChecks, AClosedStandardDescriptorNeverReachesTheSharedBoard) {
  // The process id in the name keeps two test programs running at the same time from sharing a
  // board by accident.
  const std::string board = "i23-closed-" + std::to_string(getpid());
  const BoardRemoval removal{dir_, board};
  struct Closed {
    // The descriptor closed just before the program starts: 0 is standard input, 1 the output, 2
    // the error stream.
    int fd;
    std::vector<std::string> args;
    int exit;
    std::string message;  // in the output that is still open; "" for none
  };
  // Losing the output costs the results, hence exit 4. Losing the error stream costs a successful
  // command nothing, so it still exits with 0. A closed input is the same to play as one without
  // bytes.
  const std::vector<Closed> runs = {
      {1, {"lead", "1"}, 4, "standard output was closed: the results were not written"},
      {2, {"lead", "1"}, 0, "lead := 0x1"},
      {0, {"play", "--format", "raw", "-"}, 2, "standard input gave no bytes: nothing was played"},
  };
  for (const Closed& run : runs) {
    SCOPED_TRACE(run.fd);
    const fs::path out = dir_ / ("closed-out" + Next());
    const fs::path err = dir_ / ("closed-err" + Next());
    // The first word is the program's own path, as execv takes the complete argument list, argv[0]
    // included.
    std::vector<std::string> args = {DACOUT_PATH, "--board-shared", board};
    args.insert(args.end(), run.args.begin(), run.args.end());
    // Forks here by hand because the descriptor has to be closed between the redirections and the
    // start of the program.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // All of 0..2 are first pointed at known files, so the runs differ only in the descriptor
      // closed afterwards.
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      for (const int fd : {in, o, e}) {
        // The originals are closed so that they do not stay open in the program. If open() already
        // returned one of 0..2, that number is now a standard descriptor and must stay.
        if (fd > 2) close(fd);
      }
      // Comes last, after the redirections. The system hands out the lowest free number, so the
      // next file the program opens gets this very descriptor, which is the situation under test.
      close(run.fd);
      std::vector<char*> argv;
      // The pointers lead into `args`, which must stay unchanged until execv. The cast only
      // satisfies the signature; execv does not write to the strings.
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(DACOUT_PATH, argv.data());
      // Reached only if execv failed. _exit skips the destructors, so the copy of the test in this
      // child does not remove the board or the folder the parent still uses.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), run.exit) << Slurp(err);
    // The two files are joined because the message appears on whichever stream was left open.
    const std::string seen = Slurp(out) + Slurp(err);
    EXPECT_NE(seen.find(run.message), std::string::npos) << seen;
    // A separate process reads the board after each run. Comparing the whole output also catches
    // stray text that a run might have written into the board's memory.
    const ChildResult after = Run({"--board-shared", board, "lead"});
    EXPECT_EQ(after.exit, 0) << after.err;
    EXPECT_EQ(after.out, "lead: 0x0 (no block leads)\n");
  }
}

// What the run was told to take as it is, it takes, and says so.
TEST_F(DacoutChecks, AFaultyInputIsUsedOnlyWhenAskedForAndThenWithAWarning) {
  // The edits set bytes 0x56 to 0x59 to 0xFF, the same image that a row of the table sees refused
  // without --lax.
  const ChildResult image = Run(
      {"--lax", "--idimg",
       File("pid.img", IdImage({{0x56, '\xFF'}, {0x57, '\xFF'}, {0x58, '\xFF'}, {0x59, '\xFF'}})), "info"});
  EXPECT_EQ(image.exit, 0) << image.err;
  EXPECT_NE(image.err.find("pid.img: warning: the identity record at byte 79 gives the pid 0xFFFFFFFF (no "
                           "pid) (--lax: used all the same)"),
            std::string::npos)
      << image.err;

  const ChildResult wav = Run({"--json", "play", File("short.wav", Wav(1000, 478)), "--truncated"});
  ASSERT_EQ(wav.exit, 0) << wav.err;
  EXPECT_NE(wav.err.find("the file holds 956 (478 frames): --truncated: playing what is there"),
            std::string::npos)
      << wav.err;
  // A 16-bit frame leaves as one 32-bit FIFO word, so 478 frames are 1912 bytes sent although the
  // file holds only 956.
  EXPECT_EQ(json::parse(wav.out)["commands"][0]["result"]["sent"], 478 * 4) << "the frames that are there";

  // A whole file plays without a word about it.
  const ChildResult whole = Run({"play", File("whole.wav", Wav(100, 100))});
  // The counterpart: declared and held frames agree, so a warning here would mean that the length
  // check is off.
  EXPECT_EQ(whole.exit, 0) << whole.err;
  EXPECT_EQ(whole.err.find("warning"), std::string::npos) << whole.err;
}

// On a shared board another process's writes are not this run's.
TEST_F(DacoutChecks, PlayOnASharedBoardCountsWhatThisRunDelivered) {
  const std::string board = "i23-count-" + std::to_string(getpid());
  const BoardRemoval removal{dir_, board};
  // The board is made before either player starts, so that both attach to the same one.
  ASSERT_EQ(Run({"--board-shared", board, "board"}).exit, 0);
  // Writes of 4 bytes turn 64 MiB into 16,777,216 block writes, enough to keep this process busy
  // while the others run.
  Child other(dir_, {"--board-shared", board, "play", Sparse("long.raw", 64u << 20), "--chunk", "4"});
  // Wait until the other process writes samples.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::uint64_t before = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const ChildResult shown = Run({"--json", "--board-shared", board, "regs", "dump", "D"});
    // A run that fails is simply tried again on the next round, and a result without the field
    // counts as 0.
    if (shown.exit == 0)
      before = json::parse(shown.out)["commands"][0]["result"].value("sampleBytes", std::uint64_t{0});
    if (before > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Without this the test could pass with no second writer at all, and would then say nothing
  // about the counting.
  ASSERT_GT(before, 0u) << "the other process never played";
  const ChildResult mine =
      Run({"--json", "--board-shared", board, "play", Example("sine.txt"), "--chunk", "4"});
  // The other process is stopped before the results are asserted, as a failed ASSERT would leave
  // the test with it still running.
  other.Signal(SIGTERM);
  other.Wait();
  ASSERT_EQ(mine.exit, 0) << mine.err;
  const json result = json::parse(mine.out)["commands"][0]["result"];
  EXPECT_EQ(result["delivered"], 256 * 4) << "256 samples of this run, none of the other's";
  // The board's own count must exceed the 1024 bytes of this run. If it did not, a `delivered`
  // taken from the board's total would look right as well.
  EXPECT_GT(result["sinkBytes"].get<std::uint64_t>(), 256u * 4) << "the other process did write meanwhile";
}

TEST_F(DacoutChecks, AFileThatCannotBeReadIsNamedWithTheReason) {
  // Permission bits do not hold root back, so the file would open and the expected message would
  // never come.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string locked = File("locked.txt", "lead 1\n");
  // Takes every permission from the file. It can still be deleted afterwards, since that depends
  // on the folder's permissions.
  fs::permissions(locked, fs::perms::none);
  const ChildResult result = Run({"run", locked});
  EXPECT_EQ(result.exit, 2);
  EXPECT_NE(result.err.find("locked.txt: cannot open the script: Permission denied"), std::string::npos)
      << result.err;
}

TEST_F(DacoutChecks, ABadPlotStopsTheRunBeforeAnythingIsPlayed) {
  const ChildResult result = Run({"--json", "play", Example("sine.txt"), "--plot", "/nonexistent/x.svg"});
  EXPECT_EQ(result.exit, 2);
  // A refused run still has to print a JSON document that parses, with its verdict in "ok".
  EXPECT_EQ(json::parse(result.out)["ok"], false);
  // The check for the plot's folder has to come before the playing. A run that played first and
  // failed afterwards would have "played" in its output.
  EXPECT_EQ(result.out.find("played"), std::string::npos) << result.out;
}

TEST_F(DacoutChecks, TheEchoIsTheValueWritten) {
  const ChildResult sel = Run({"sel0", "3"});
  EXPECT_EQ(sel.exit, 0) << sel.err;
  // Compared in full, so an additional line or another notation of the value fails as well.
  EXPECT_EQ(sel.out, "sel0 := 0x3\n");
  // The words of a switch in any case.
  const ChildResult on = Run({"switch", "ON"});
  EXPECT_EQ(on.exit, 0) << on.err;
  EXPECT_EQ(on.out, "switch := on\n");
  // The write, the read and the dump stand in one script so that they act on the same board within
  // one run.
  const ChildResult chip =
      Run({"run", File("chip.txt", "chip write 0 0x7F 0xAB\nchip read 0 0x7F\nregs chip 0x7F\n")});
  EXPECT_EQ(chip.exit, 0) << chip.err;
  EXPECT_EQ(chip.out, "chip[0x7F] := 0xAB\nchip[0x7F]: 0xAB\nchip[0x7F] = 0xAB\n");
  // Without --r0field the chip gets 1, not a value the driver clamps.
  const ChildResult control = Run({"run", File("control.txt", "chip control 0\nregs chip 0\n")});
  EXPECT_EQ(control.exit, 0) << control.err;
  // The field lies in bits 4..0 of the register, and those bits of 0x81 hold 1.
  EXPECT_NE(control.out.find("chip[0x0] = 0x81"), std::string::npos) << control.out;
}

TEST_F(DacoutChecks, NothingIsReportedAsDoneThatDidNotHappen) {
  const std::string noDac = File("nodac.txt", "dac-block = none\n");

  // The same refusal as in the table's rows, here seen through the JSON document: the setup tells
  // that nothing is available, and the command's entry carries the reason.
  const ChildResult document = Run({"--json", "--board", noDac, "write", "01020304"});
  EXPECT_EQ(document.exit, 1);
  const json doc = json::parse(document.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["setup"]["available"], 0);
  EXPECT_EQ(doc["commands"][0]["error"],
            "not sent: the DAC service is not available (--force sends it all the same)");

  // Sent all the same, the command reaches a board that refuses its block
  // (-1): a failure, not "done".
  const ChildResult forced = Run({"--json", "--board", noDac, "--force", "start"});
  // With --force the command is sent, but the exit code must still follow the board's answer and
  // not the wish to send.
  EXPECT_EQ(forced.exit, 1) << forced.err;
  EXPECT_EQ(json::parse(forced.out)["setup"]["forced"], true);
  EXPECT_EQ(json::parse(forced.out)["commands"][0]["statusName"], "ERR_BASE_REQUEST_FAILED") << forced.out;
  EXPECT_NE(forced.err.find("--force: the commands are sent all the same"), std::string::npos) << forced.err;

  // What describes the service still answers on such a board.
  EXPECT_EQ(Run({"--board", noDac, "block"}).exit, 0);
  // block and caps need no --force here, unlike write and start, because they only describe the
  // service.
  EXPECT_EQ(Run({"--board", noDac, "caps"}).exit, 0);
}

TEST_F(DacoutChecks, TextSamplesAreNeverPlayedAsRawBytes) {
  // The ending is in capitals on purpose: it has to be recognised as text all the same.
  const std::string upper = File("SINE.TXT", "1\n-2\n3\n");
  const ChildResult result = Run({"--json", "play", upper});
  ASSERT_EQ(result.exit, 0) << result.err;
  // Three samples make 12 bytes. Taken as raw bytes, the file would have given its 7 characters
  // instead.
  EXPECT_EQ(json::parse(result.out)["commands"][0]["result"]["bytes"], 3 * 4) << "three 32-bit words";

  const ChildResult csv = Run({"--json", "play", File("ramp.csv", "1\n2\n3\n4\n")});
  ASSERT_EQ(csv.exit, 0) << csv.err;
  EXPECT_EQ(json::parse(csv.out)["commands"][0]["result"]["bytes"], 4 * 4)
      << "four 32-bit words, not 8 bytes of text";

  // A name that tells no format is not taken for raw bytes.
  ChildOptions fromFile;
  // The path /dev/stdin leads to real sample text but has no ending to tell the format by, so the
  // tool has to refuse it rather than guess.
  fromFile.input = Example("sine.txt");
  const ChildResult named = Run({"play", "/dev/stdin"}, fromFile);
  EXPECT_EQ(named.exit, 2);
  EXPECT_NE(named.err.find("/dev/stdin: cannot tell the sample format from the name"), std::string::npos)
      << named.err;
}

TEST_F(DacoutChecks, TheInitialisationFileIsChecked) {
  // Keys of other drivers are legal: a warning, and the run goes on.
  const ChildResult unknown =
      Run({"--init", File("h.ini", "frob = 1\n#begin other\nbits = zz\n#end\n"), "info"});
  EXPECT_EQ(unknown.exit, 0) << unknown.err;
  EXPECT_NE(unknown.err.find("h.ini:1: warning: 'frob' is not read by this driver"), std::string::npos)
      << unknown.err;
  EXPECT_EQ(unknown.err.find("h.ini:3"), std::string::npos) << "inside a group nothing is the driver's";

  // -1 is "not given", as the driver reads it: no word about it, and the
  // value comes from the identification data. An empty value reads the same
  // and is named, as it may be a value forgotten.
  const ChildResult notGiven = Run({"--init", File("j.ini", "pid = -1\nbits = -1\nmaxrate =\n"), "config"});
  EXPECT_EQ(notGiven.exit, 0) << notGiven.err;
  EXPECT_EQ(notGiven.err.find("j.ini:1"), std::string::npos) << notGiven.err;
  EXPECT_EQ(notGiven.err.find("j.ini:2"), std::string::npos) << notGiven.err;
  EXPECT_NE(notGiven.err.find("j.ini:3: warning: 'maxrate' has no value: read as not given"),
            std::string::npos)
      << notGiven.err;
  // Looks at the two keys in the printed configuration to see that a value marked as not given
  // falls back to its source in the identification data.
  for (const char* key : {"bits", "maxrate"}) {
    // The blanks around the key make it match as a word of its own and not as part of a longer
    // one.
    const std::size_t at = notGiven.out.find(std::string("  ") + key + " ");
    // Has to stop the test here, because substr with a position beyond the text would throw.
    ASSERT_NE(at, std::string::npos) << notGiven.out;
    // Cuts out the key's line alone, so that the words looked for cannot come from another key's
    // line. If no line break follows, substr stops at the end of the text.
    const std::string line = notGiven.out.substr(at, notGiven.out.find('\n', at) - at);
    EXPECT_NE(line.find("identification data"), std::string::npos) << line;
  }

  // --lax turns the stray #end, refused in the table, into a warning, and the run ends with 0.
  const ChildResult lax = Run({"--lax", "--init", File("i.ini", "daccnt = 1\n#end\n"), "info"});
  EXPECT_EQ(lax.exit, 0) << lax.err;
  EXPECT_NE(lax.err.find("i.ini:2: warning: #end without a #begin (--lax"), std::string::npos) << lax.err;
}

TEST_F(DacoutChecks, EchoedInputIsCutAndEscaped) {
  // Holds control characters, plain letters and a byte above 0x7F, to show that only the
  // unprintable ones are escaped. There is no zero byte, as it would end the argument.
  const std::string binary = "\x01\x02zz\x7F\xFF";
  const ChildResult number = Run({"lead", binary});
  EXPECT_EQ(number.exit, 2);
  EXPECT_NE(number.err.find("malformed number '\\x01\\x02zz\\x7F\\xFF'"), std::string::npos) << number.err;

  // A single argument cannot be that long; a script line can.
  const ChildResult digits = Run({"run", File("digits.txt", "lead " + std::string(200000, '7') + "\n")});
  EXPECT_EQ(digits.exit, 2);
  EXPECT_NE(digits.err.find("... (200000 characters)"), std::string::npos);
  // The bound lies far below the 200,000 digits of the line, so a message that repeats them cannot
  // pass.
  EXPECT_LT(digits.err.size(), 2000u);

  const ChildResult key = Run({"--board", File("keys.txt", std::string(100000, 'k') + " = 1\n"), "caps"});
  EXPECT_EQ(key.exit, 2);
  // The failure text is cut as well: a long echo would otherwise fill the test's own report with
  // 100,000 characters.
  EXPECT_NE(key.err.find("keys.txt:1: unknown key 'kkk"), std::string::npos) << key.err.substr(0, 200);
  EXPECT_LT(key.err.size(), 300u);

  const ChildResult script = Run({"run", File("bin.txt", "lead 1\n\x1b[31m\n")});
  EXPECT_EQ(script.exit, 2);
  // The escape character must arrive as the visible text \x1B, so that the script cannot change
  // the colours of the user's terminal.
  EXPECT_NE(script.err.find("bin.txt:2: unknown command '\\x1B[31m'"), std::string::npos) << script.err;
}

TEST_F(DacoutChecks, AScriptsFailureNamesFileAndLine) {
  const std::string script = File("ro.txt", "lead\n\n# set\nstart\nstop\n");
  const ChildResult result = Run({"--read-only", "run", script});
  // Under --read-only the reading lead still succeeds, and start is the command that fails.
  EXPECT_EQ(result.exit, 1);
  EXPECT_NE(result.err.find("ro.txt:4: start: ERR_READ_ONLY_ACCESS (0xC000010A)"), std::string::npos)
      << result.err;
  const ChildResult document = Run({"--json", "--read-only", "run", script});
  EXPECT_EQ(json::parse(document.out)["commands"][1]["line"], script + ":4");
}

TEST_F(DacoutChecks, ACommandsErrorFollowsItsTraceOnOnePipe) {
  ChildOptions merged;
  // Both streams go into one pipe, as under 2>&1, since the order of two separate streams could
  // not be compared.
  merged.mergeErrors = true;
  const ChildResult result = Run({"--trace", "--read-only", "start"}, merged);
  EXPECT_EQ(result.exit, 1);
  const std::size_t marker = result.out.find("# DACCMD_START (0x1609)");
  const std::size_t error = result.out.find("dacout: start: ERR_READ_ONLY_ACCESS");
  // Both texts must be found before their places are compared. A missing error message would give
  // npos, the largest position, and the comparison below would pass.
  ASSERT_NE(marker, std::string::npos) << result.out;
  ASSERT_NE(error, std::string::npos) << result.out;
  EXPECT_LT(marker, error) << result.out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these predefined macros.
#define DACOUT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang is asked through __has_feature instead. The question stands in an #if of its own because a
// preprocessor without __has_feature could not parse it in the line that tests for it.
#define DACOUT_SANITIZED 1
#endif
#endif

TEST_F(DacoutChecks, AnExceptionEndsInAMessageAndExitFour) {
#ifdef DACOUT_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#else
  // 60 MiB of data is held twice on its way to the block write; an address
  // space of 96 MiB cannot hold that, so an allocation throws.
  const std::string data = Sparse("data.bin", 60u << 20);
  ChildOptions limited;
  // 96 MiB leaves room to start the program but not for two copies of the data, 120 MiB together.
  // The file itself stays under the 64 MiB bound for data files, so it is not refused for its size
  // first.
  limited.addressSpaceLimit = 96u << 20;
  const ChildResult result = Run({"write", "--file", data}, limited);
  // An exception that nobody catches ends in abort(), which would show here as a signal.
  EXPECT_EQ(result.signal, 0) << "no abort";
  EXPECT_EQ(result.exit, 4) << result.err;
  EXPECT_NE(result.err.find("dacout: out of memory"), std::string::npos) << result.err;
#endif
}

TEST_F(DacoutChecks, TheTraceOfABoardThatStaysBusyIsBounded) {
  // The driver polls without a pause until its bound of 1000 ms: millions
  // of identical polls, which the trace keeps as one line with a count.
  const std::string busy = File("busy.txt", "busy-polls = forever\n");
  // The run needs some 5 MiB (75 MiB under AddressSanitizer); a trace kept
  // whole took gigabytes.
  constexpr long kPeakBoundKiB = 128 * 1024;
  // The same wait with the trace as JSON, with the trace as text and without a trace, because each
  // of them could store or print the polls in its own way.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--board", busy, "--json", "--trace", "pulse-wait"},
        std::vector<std::string>{"--board", busy, "--trace", "pulse-wait"},
        std::vector<std::string>{"--board", busy, "pulse-wait"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ChildResult result = Run(args);
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("pulse-wait: ERR_WAIT_TIMEOUT"), std::string::npos) << result.err;
    // The bound is in KiB, so 128 * 1024 stands for 128 MiB.
    EXPECT_LT(result.peakKiB, kPeakBoundKiB) << "peak memory of the child";
    EXPECT_LT(result.out.size(), 64u * 1024) << "no line per poll";
  }
  const ChildResult text = Run({"--board", busy, "--trace", "pulse-wait"});
  // The text ends at the multiplication sign. The count behind it depends on the machine's speed
  // and cannot be fixed here.
  EXPECT_NE(text.out.find("  read-direct block  3 reg 0x000 value 0x00001000 -> 0x00000000 \u00D7"),
            std::string::npos)
      << text.out;
  const ChildResult document = Run({"--board", busy, "--json", "--trace", "pulse-wait"});
  // The polls are the last thing the command does, so the folded entry is at the end of the trace.
  const json polls = json::parse(document.out)["commands"][0]["trace"].back();
  EXPECT_EQ(polls["op"], "read-direct");
  // Proves that the polls were folded and not merely left out: the entry has to carry a count well
  // above one.
  EXPECT_GT(polls["repeat"].get<std::uint64_t>(), 1000u);
}

TEST_F(DacoutChecks, TheTraceHeldForOneCommandDropsItsOldestEntries) {
  // 200,000 block writes of 4 bytes, each a marker and a request of its own.
  const std::string raw = Sparse("zeros.raw", 800000);
  // 800,000 bytes in writes of 4 give 200,000 writes. With a marker and a request for each, that
  // is 400,000 entries, far over the 100,000 the trace keeps.
  const ChildResult result = Run({"--trace", "play", raw, "--chunk", "4"});
  ASSERT_EQ(result.exit, 0) << result.err;
  // Starts behind the number of dropped entries, so the test does not depend on the exact count.
  EXPECT_NE(result.out.find(" earlier trace entries dropped (the trace keeps the last 100000)"),
            std::string::npos);
  // Dropping trace entries must not touch the play itself: every byte is still counted.
  EXPECT_NE(result.out.find("played 800000 of 800000 bytes in 200000 writes"), std::string::npos);
}

// The objects the driver names for a run's service ("DAC0-<pid>") in /dev/shm.
std::vector<std::string> RunObjects(pid_t pid) {
  // Stays empty when nothing matches, and also when the folder cannot be opened, as the error code
  // keeps the iterator from throwing there.
  std::vector<std::string> found;
  std::error_code failure;
  // The underscore closes the number: the tag for process 12 does not match an object of process
  // 123.
  const std::string tag = "DAC0-" + std::to_string(pid) + "_";
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", failure)) {
    const std::string name = entry.path().filename().string();
    // Searched anywhere in the name, because the tag need not stand at its beginning.
    if (name.find(tag) != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST_F(DacoutChecks, AnInterruptDuringPlayEndsTheRunAndLeavesNothingInDevShm) {
  // At 4 bytes a write this is over 67 million writes, so the signal arrives long before the play
  // could finish.
  const std::string raw = Sparse("long.raw", 256u << 20);
  // Both signals must take the same way out, with the clean-up and the report of what was played.
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Child child(dir_, {"play", raw, "--chunk", "4"});
    // Wait until the module's named objects exist: the run is playing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RunObjects(child.Pid()).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(RunObjects(child.Pid()).empty()) << "the run never set its service up";
    // The objects appear during the setup, so a short pause lets the run get from there into the
    // playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    child.Signal(signal);
    const ChildResult result = child.Wait();
    // The tool handles the signal and exits by itself. If the signal had killed it, the module
    // would not have been taken down.
    EXPECT_EQ(result.signal, 0);
    // The shell's convention for a run ended by a signal: 130 for SIGINT (2), 143 for SIGTERM
    // (15).
    EXPECT_EQ(result.exit, 128 + signal) << result.err;
    EXPECT_NE(result.err.find("play " + raw + ": interrupted after"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("played "), std::string::npos) << "what was played is reported";
    // Compared with an empty list instead of asking empty(), so that a failure prints the names
    // left behind.
    EXPECT_EQ(RunObjects(child.Pid()), std::vector<std::string>{});
  }
}

// An interrupt while the tool waits for input that does not come (the
// shell's next line, `play -` from a pipe that stays open) ends the run at
// once, not when the input ends.
TEST_F(DacoutChecks, AnInterruptWhileWaitingForInputEndsTheRun) {
  struct Waiting {
    std::vector<std::string> args;
    std::string first;  // input given before it waits (the shell sets its module up for a command)
  };
  // One run waits at the shell's prompt, the other in the middle of its samples, because the two
  // read their input in different places.
  const std::vector<Waiting> runs = {{{"shell"}, "lead 1\n"}, {{"play", "--format", "raw", "-"}, "\x01\x02"}};
  for (const auto& [args, first] : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Each run gets a pipe of its own, so bytes left over from the first cannot reach the second.
    const fs::path fifo = dir_ / ("input" + Next());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for reading and writing returns at once on Linux, where a write-only open would wait
    // for a reader. O_CLOEXEC keeps the child from inheriting this end, so closing it here later
    // really ends the input.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // held open: the input never ends
    ASSERT_GE(writer, 0);
    // Written before the child exists. That does not block, as the few bytes fit into the pipe's
    // buffer.
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ChildOptions options;
    options.input = fifo.string();
    Child child(dir_, args, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RunObjects(child.Pid()).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(RunObjects(child.Pid()).empty()) << "the run never set its service up";
    // Gives the run time to use up the first input and settle into waiting for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.Signal(SIGTERM);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      // Cleared first because waitid with WNOHANG also returns 0 when the child is still running.
      // The process id in `info` then stays 0 and tells the two cases apart.
      siginfo_t info{};
      // WNOWAIT only looks and leaves the ended child to be collected, so that Wait() below still
      // gets its exit code and output. 500 rounds of 10 ms make the 5 seconds.
      ended = waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == child.Pid();
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(writer);  // so that a run that did not end does now
    // Blocks until the child is gone, which is why the pipe has to be closed before this call.
    const ChildResult result = child.Wait();
    // Recorded before the pipe was closed, so a run that ended only because its input did is still
    // counted as a failure.
    EXPECT_TRUE(ended) << "still waiting for input 5 s after SIGTERM";
    EXPECT_EQ(result.exit, 128 + SIGTERM) << result.err;
    EXPECT_EQ(RunObjects(child.Pid()), std::vector<std::string>{});
  }
}

// A reader that goes away before the output is written (`dacout demo |
// head -1`): the run still destroys its module, and does not say 0.
TEST_F(DacoutChecks, AReaderThatGoesAwayLeavesNothingInDevShm) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Closed before the fork, so neither process has a reading end and the child's first write to
  // the pipe already fails.
  close(pipeEnds[0]);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    // Opened for reading and writing because it serves both as the input and as the error stream.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    // The last argument needs the cast: execl takes a variable list, and a bare nullptr has no
    // char* type there to mark its end.
    execl(DACOUT_PATH, DACOUT_PATH, "--trace", "demo", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // By default, writing to a pipe without a reader kills the process with SIGPIPE, and the module
  // would then stay in /dev/shm.
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  // The same code as for a closed standard output: the results did not reach anyone.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
  // Asked only after waitpid has returned, when the child had its chance to destroy the objects.
  EXPECT_EQ(RunObjects(pid), std::vector<std::string>{});
}

}  // namespace
}  // namespace dacouttest
