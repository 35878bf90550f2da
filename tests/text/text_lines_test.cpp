// The line reader every text file of the tools goes through, and the way
// messages show what was read.
#include "text/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::Comments;
using host::TextLine;

TEST(TextLines, EachFileKindCutsItsOwnComments) {
  struct Case {
    const char* name;
    std::string text;
    Comments comments;
    std::vector<TextLine> lines;
  };
  const Case cases[] = {
      {"hash anywhere", "a = 1 # c\n# all\n\n  b=2#x\r\n", Comments::Hash, {{1, "a = 1"}, {4, "b=2"}}},
      {"hash inside quotes stays",
       "regs write \"a#b\" 1 # c\n#\nlead 1",
       Comments::HashOutsideQuotes,
       {{1, "regs write \"a#b\" 1"}, {3, "lead 1"}}},
      {"ini: comment after a blank",
       "k = v ; c\nk2 = a;b\n; whole\n# whole\nk3 = x #y",
       Comments::IniStyle,
       {{1, "k = v"}, {2, "k2 = a;b"}, {5, "k3 = x"}}},
      {"ini: group lines are kept",
       "#begin ch1 ; c\n#beginning\n#end\n#endx = 1",
       Comments::IniStyle,
       {{1, "#begin ch1"}, {3, "#end"}}},
      {"no newline at the end, blank lines counted", "\n\n  x  ", Comments::Hash, {{3, "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::SplitLines(c.text, c.comments), c.lines);
  }
}

TEST(TextLines, ShownEscapesControlBytesAndCutsLongText) {
  EXPECT_EQ(host::Shown("lead 1"), "lead 1");
  EXPECT_EQ(host::Shown(std::string("a\nb\t\x01\x7F\xC3\xA9", 8)), "a\\nb\\t\\x01\\x7F\\xC3\\xA9");
  const std::string shown = host::Shown(std::string(100000, 'k'));
  EXPECT_EQ(shown, std::string(60, 'k') + "... (100000 characters)");
  EXPECT_EQ(host::Shown(std::string(60, 'k')), std::string(60, 'k')) << "exactly the limit is not cut";
}

}  // namespace
