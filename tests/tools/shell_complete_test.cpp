// The shell's tab completion: the words offered for what the line holds so
// far, from the same command tree that parses the lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/report.h"
#include "tools/session.h"
#include "tools/shell.h"

namespace {

using Words = std::vector<std::string>;

TEST(ShellCompletion, OffersTheCommandsSubcommandsAndOptionsTheLineCanTakeNext) {
  std::ostringstream out;
  std::ostringstream err;
  dacout::Report report(false, false, out, err);
  dacout::Session session(dacout::GlobalOptions{}, "", report);
  const dacout::Interpreter shell(session);
  struct Case {
    Words before;
    std::string prefix;
    Words expected;
  };
  const std::vector<Case> cases = {
      {{}, "le", {"lead", "leadfields"}},
      {{}, "ex", {"exit"}},
      {{}, "--t", {"--trace"}},
      {{"--trace"}, "sta", {"start", "status"}},
      {{"chip"}, "", {"--help", "bank", "control", "read", "write"}},
      {{"chip", "read"}, "--h", {"--help"}},
      {{"play"}, "--for", {"--format"}},
      {{"play", "x.wav", "--channel", "1"}, "--plot", {"--plot", "--plot-scale"}},
      {{"trace"}, "o", {"off", "on"}},
      {{"help"}, "pl", {"play"}},
      {{"chip", "bogus"}, "", {"--help"}},
      {{"bogus"}, "", {}},
      {{}, "run", {}},  // a script cannot run scripts, nor can the shell
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.before) line += word + " ";
    EXPECT_EQ(shell.Complete(c.before, c.prefix), c.expected) << "'" << line << c.prefix << "'";
  }
}

}  // namespace
