// Every command of the catalogue reaches the driver with the same argument
// block whichever way it was given: on the command line, as a line of a
// script (or the shell), or through the panel's form. The cases below are
// this test's own: they say what each command must send.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/command_catalogue.h"
#include "tools/commands.h"
#if DACOUT_TEST_PANEL_FORMS
#include "tools/panel/panel_commands.h"
#endif

namespace {

using Words = std::vector<std::string>;

struct ParseCase {
  std::string id;                           // the catalogue row it must choose
  Words line;                               // the words of the command
  std::map<std::string, std::string> form;  // the panel's fields for the same command
  std::vector<std::uint32_t> block;         // the words sent (Shape::Words)
  std::vector<std::uint8_t> bytes = {};     // the bytes sent (Shape::Data)
};

const std::vector<ParseCase>& Cases() {
  static const std::vector<ParseCase> cases = {
      {"caps", {"caps"}, {}, {}},
      {"set-lead", {"lead", "3"}, {{"bits", "3"}}, {3}},
      {"get-lead", {"lead"}, {}, {}},
      {"set-word16", {"word16", "0xBEEF"}, {{"word", "0xBEEF"}}, {0xBEEF}},
      {"get-word16", {"word16"}, {}, {}},
      {"set-switch", {"switch", "1"}, {{"on", "1"}}, {1}},
      {"get-switch", {"switch"}, {}, {}},
      {"set-leadfields",
       {"leadfields", "--sel-low", "0x1F", "--flag6", "1", "--flag7", "0", "--sel-high", "9", "--flag14",
        "1"},
       {{"selLow", "0x1F"}, {"flag6", "1"}, {"flag7", "0"}, {"selHigh", "9"}, {"flag14", "1"}},
       {0x1F, 1, 0, 9, 1}},
      {"get-leadfields", {"leadfields"}, {}, {}},
      {"pulse", {"pulse"}, {}, {}},
      {"start", {"start"}, {}, {}},
      {"stop", {"stop"}, {}, {}},
      {"status", {"status"}, {}, {}},
      {"write", {"write", "0x0102ff"}, {{"bytes", "0x0102ff"}}, {}, {0x01, 0x02, 0xFF}},
      {"block", {"block"}, {}, {}},
      {"chip-write",
       {"chip", "write", "3", "0x7F", "255"},
       {{"select", "3"}, {"address", "0x7F"}, {"data", "255"}},
       {3, 0x7F, 0xFF}},
      {"chip-read", {"chip", "read", "2", "0x15"}, {{"select", "2"}, {"address", "0x15"}}, {2, 0x15}},
      {"strobe", {"strobe"}, {}, {}},
      {"reset", {"reset"}, {}, {}},
      {"sel0", {"sel0", "2"}, {{"value", "2"}}, {2}},
      {"sel1", {"sel1", "3"}, {{"value", "3"}}, {3}},
      {"chip-bank",
       {"chip", "bank", "1", "3", "0x44332211", "--upper6", "0x3F", "--bit1", "1", "--bit0", "0", "--last",
        "0x66"},
       {{"select", "1"},
        {"bank", "3"},
        {"word", "0x44332211"},
        {"upper6", "0x3F"},
        {"bit1", "1"},
        {"bit0", "0"},
        {"last", "0x66"}},
       {1, 3, 0x44332211, 0x3F, 1, 0, 0x66}},
      {"chip-control",
       {"chip", "control", "2", "--r0bit5", "1", "--r0field", "20", "--r1bit7", "1", "--r1bit6", "0",
        "--r1bit3", "1", "--r1bit2", "0", "--r1field", "3"},
       {{"select", "2"},
        {"r0bit5", "1"},
        {"r0field", "20"},
        {"r1bit7", "1"},
        {"r1bit6", "0"},
        {"r1bit3", "1"},
        {"r1bit2", "0"},
        {"r1field", "3"}},
       {2, 1, 20, 1, 0, 1, 0, 3}},
      {"pulse-wait", {"pulse-wait"}, {}, {}},
  };
  return cases;
}

dacout::DacRequest Expected(const ParseCase& c) {
  dacout::DacRequest request;
  request.row = host::FindRowById(c.id);
  std::copy(c.block.begin(), c.block.end(), request.words.begin());
  request.bytes = c.bytes;
  return request;
}

// The command line: a tree as main() builds it.
// A script line: through the one tree of script lines.
bool FromScript(const Words& words, dacout::Command* command, std::string* error) {
  dacout::Expected<dacout::Command> parsed = dacout::ParseLine(words);
  if (!parsed) {
    *error = parsed.Error().message;
    return false;
  }
  *command = *parsed;
  return true;
}

bool FromCommandLine(const Words& words, dacout::Command* command, std::string* error) {
  CLI::App app("dacout", "dacout");
  app.require_subcommand(0, 1);
  app.fallthrough();
  dacout::CommandSet set(app, dacout::Where::CommandLine);
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& failure) {
    *error = failure.what();
    return false;
  }
  const dacout::Outcome built = set.Build(command);
  *error = built.message;
  return built.IsOk();
}

class CatalogueParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CatalogueParse, CommandLineScriptAndFormSendTheSameBlock) {
  const ParseCase& c = GetParam();
  ASSERT_NE(host::FindRowById(c.id), nullptr) << c.id;
  dacout::Command fromLine;
  std::string error;
  ASSERT_TRUE(FromCommandLine(c.line, &fromLine, &error)) << error;
  EXPECT_EQ(fromLine.request, Expected(c)) << "command line";

  dacout::Command fromScript;
  ASSERT_TRUE(FromScript(c.line, &fromScript, &error)) << error;
  EXPECT_EQ(fromScript.request, Expected(c)) << "script line";
#if DACOUT_TEST_PANEL_FORMS
  const host::CommandRow* row = dacout::panel::FindCommand(c.id);
  ASSERT_NE(row, nullptr);
  const dacout::Expected<Words> formWords = dacout::panel::CheckRequest(*row, c.form);
  ASSERT_TRUE(formWords) << formWords.Error().message;
  dacout::Command fromForm;
  ASSERT_TRUE(FromScript(*formWords, &fromForm, &error)) << error;
  EXPECT_EQ(fromForm.request, Expected(c)) << "panel form";
#endif
}

std::string CaseName(const ::testing::TestParamInfo<ParseCase>& info) {
  std::string name = info.param.id;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, CatalogueParse, ::testing::ValuesIn(Cases()), CaseName);

// The cases above cover every row the tool offers, so that a row added to
// the catalogue needs its case here.
TEST(CatalogueParseCases, CoverEveryOfferedRow) {
  std::set<std::string> covered;
  for (const ParseCase& c : Cases()) covered.insert(c.id);
  for (const host::CommandRow& row : host::kCatalogue) {
    if (!row.words.empty()) {
      EXPECT_EQ(covered.count(std::string(row.id)), 1u) << row.id;
    }
  }
}

// Options that a line does not give send their fallback, and a reader and
// a setter of the same words are told apart by whether a field was given.
TEST(CatalogueParseCases, FieldsNotGivenSendTheirFallback) {
  struct Case {
    Words line;
    std::string id;
    std::vector<std::uint32_t> block;
  };
  const std::vector<Case> cases = {
      {{"leadfields", "--flag7", "1"}, "set-leadfields", {0, 0, 1, 0, 0}},
      {{"chip", "control", "1"}, "chip-control", {1, 0, 1, 0, 0, 0, 0, 0}},
      {{"chip", "bank", "0", "2", "7"}, "chip-bank", {0, 2, 7, 0, 0, 0, 0}},
      {{"switch", "on"}, "set-switch", {1}},
      {{"switch", "off"}, "set-switch", {0}},
  };
  for (const Case& c : cases) {
    dacout::Command command;
    std::string error;
    ASSERT_TRUE(FromScript(c.line, &command, &error)) << error;
    ParseCase expected{c.id, c.line, {}, c.block};
    EXPECT_EQ(command.request, Expected(expected)) << c.line.front();
  }
}

// The lines of a script are parsed by one tree, one after the other: what
// one line gave is not found by the next.
TEST(CatalogueParseCases, ALineFindsNothingOfTheLineBefore) {
  const std::filesystem::path samples =
      std::filesystem::temp_directory_path() / ("catalogue-parse-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(samples) << "1\n2\n3\n";
  struct Step {
    Words line;
    bool builds;
  };
  const std::vector<Step> steps = {
      {{"play", samples.string(), "--repeat", "0"}, false},
      {{"play", samples.string()}, true},  // --repeat is 1 again
      {{"write", "--file", samples.string(), "0102"}, false},
      {{"write", "0102"}, true},  // no --file now
  };
  for (const Step& step : steps) {
    dacout::Command command;
    std::string error;
    EXPECT_EQ(FromScript(step.line, &command, &error), step.builds) << step.line.back() << ": " << error;
  }
  std::filesystem::remove(samples);

  dacout::Command command;
  std::string error;
  ASSERT_TRUE(FromScript({"chip", "bank", "0", "1", "2", "--upper6", "5"}, &command, &error)) << error;
  ASSERT_TRUE(FromScript({"chip", "bank", "0", "1", "2"}, &command, &error)) << error;
  EXPECT_EQ(command.request, Expected({"chip-bank", {}, {}, {0, 1, 2, 0, 0, 0, 0}}));
  ASSERT_TRUE(FromScript({"leadfields", "--flag6", "1"}, &command, &error)) << error;
  ASSERT_TRUE(FromScript({"leadfields"}, &command, &error)) << error;
  EXPECT_EQ(command.request.row, host::FindRowById("get-leadfields"));
}

// A value outside its field's ranges is refused on the command line and in
// a script alike, naming the value and the range.
TEST(CatalogueParseCases, ValuesOutsideTheirRangesAreRefused) {
  struct Case {
    Words line;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {{"sel1", "010"}, "10 is out of range"},  // decimal ten, never octal eight
      {{"lead", "4"}, "4 is out of range"},
      {{"switch", "2"}, "2 is out of range"},
      {{"chip", "read", "0", "0x80"}, "0x80 is out of range"},
      {{"chip", "control", "0", "--r0field", "2"}, "1 or 4..20"},
      {{"word16", "12x"}, "malformed number"},
  };
  for (const Case& c : cases) {
    dacout::Command command;
    std::string error;
    EXPECT_FALSE(FromCommandLine(c.line, &command, &error)) << c.line.front();
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(FromScript(c.line, &command, &error)) << c.line.front();
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
}

}  // namespace
