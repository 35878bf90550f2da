// Initialisation files: lines into records, in order, with group lines as
// records of their own, and a clear error for a bad line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/init_file.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns the records' C strings into std::string, so that comparison is by content up to the
// terminator and gtest can print a mismatch. A vector of pairs, not a map, keeps the order and the
// repeated keys, such as daccnt inside and outside a group.
Pairs AsPairs(const std::vector<InitRecord>& records) {
  Pairs pairs;
  for (const InitRecord& record : records) pairs.emplace_back(record.key, record.value);
  return pairs;
}

TEST(InitFile, ExampleFileGivesItsRecordsInOrder) {
  std::vector<InitRecord> records;
  std::string error;
  ASSERT_TRUE(host::LoadInitFile(std::string(MDACOUT_SOURCE_DIR) + "/examples/dacout.ini", &records, &error))
      << error;
  const Pairs expected = {{"pid", "0x1A2B3C"},     {"daccnt", "2"},
                          {"bits", "16"},          {"maxrate", "96000"},
                          {"extclk", "24576000"},  {"dlgtype", "wavegensrvdlg"},
                          {"#begin", "channel-b"}, {"daccnt", "1"},
                          {"bits", "24"},          {"#end", ""}};
  EXPECT_EQ(AsPairs(records), expected);
}

// The cases fix the line syntax: blanks and a carriage return at the ends go, the case of a key
// stays, and only the first '=' splits, so "expr = a = b" has the value "a = b". A ';' after a
// blank starts a comment, while the one in "a;b#c" belongs to the value.
TEST(InitFile, LinesBecomeRecords) {
  struct Case {
    const char* text;
    Pairs records;
  };
  const Case cases[] = {
      {"daccnt=2", {{"daccnt", "2"}}},
      {"  DacCnt   =   2  \r\n", {{"DacCnt", "2"}}},
      {"bits = 16 ; sixteen\nrate = 12kHz", {{"bits", "16"}, {"rate", "12kHz"}}},
      {"dlgtype = a;b#c", {{"dlgtype", "a;b#c"}}},
      {"daccnt =", {{"daccnt", ""}}},
      {"; comment\n# comment\n\n#beginning is a comment too\n", {}},
      {"#begin\n#begin inner ; note\n#end\n#end",
       {{"#begin", ""}, {"#begin", "inner"}, {"#end", ""}, {"#end", ""}}},
      {"expr = a = b", {{"expr", "a = b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<InitRecord> records;
    std::string error;
    ASSERT_TRUE(host::ParseInitText(c.text, "t.ini", &records, &error)) << error;
    EXPECT_EQ(AsPairs(records), c.records);
  }
}

TEST(InitFile, BadLineIsNamedAndNothingIsKept) {
  // Each is one character over its limit, 31 for a key and 259 for a value.
  const std::string longKey(32, 'k');
  const std::string longValue(260, 'v');
  struct Case {
    std::string text;
    std::string error;
  };
  // Line numbers start at 1 and count empty lines, hence t.ini:3 after two newlines. The literal
  // with \x01 is split because the hexadecimal escape would otherwise take the following 'b' as a
  // digit.
  const Case cases[] = {
      {"daccnt = 2\ndaccnt 3\n", "t.ini:2: expected 'key = value', found 'daccnt 3'"},
      {"= 3", "t.ini:1: missing key before '='"},
      {"dac cnt = 3", "t.ini:1: blank inside key 'dac cnt'"},
      {longKey + " = 1", "t.ini:1: key '" + longKey + "' is longer than 31 characters"},
      {"\n\nk = " + longValue, "t.ini:3: value of 'k' is longer than 259 characters"},
      {"k = a\x01"
       "b",
       "t.ini:1: control character in line 'k = a\\x01b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with one record, so that both clearing and appending would show in the size.
    std::vector<InitRecord> records(1);
    std::string error;
    EXPECT_FALSE(host::ParseInitText(c.text, "t.ini", &records, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(records.size(), 1u) << "a failed parse leaves the records alone";
  }
}

// The accepting side of the limits in the test above; reading the fields back as C strings shows
// that the terminator is in place.
TEST(InitFile, LongestFieldsFitWithTheirTerminator) {
  const std::string key(31, 'k');
  const std::string value(259, 'v');
  std::vector<InitRecord> records;
  std::string error;
  ASSERT_TRUE(host::ParseInitText(key + "=" + value, "t.ini", &records, &error)) << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::string(records[0].key), key);
  EXPECT_EQ(std::string(records[0].value), value);
}

TEST(InitFile, MissingFileIsNamed) {
  std::vector<InitRecord> records;
  std::string error;
  EXPECT_FALSE(host::LoadInitFile("/no/such/dir/x.ini", &records, &error));
  // The tail is the system's own text for ENOENT.
  EXPECT_EQ(error, "/no/such/dir/x.ini: cannot open the initialisation file: No such file or directory");
}

}  // namespace
