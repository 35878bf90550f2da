// Numbers as people write them: decimal or 0x hexadecimal, never octal,
// and nothing else in the text.
#include <gtest/gtest.h>

#include "text/number_text.h"

namespace {

TEST(NumberText, UnsignedTable) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"512", true, 512},
      {"0x200", true, 0x200},
      {"0X1f", true, 0x1F},
      {"010", true, 10},
      {"0xC00E_0005", true, 0xC00E0005u},
      {"4294967295", true, 0xFFFFFFFFu},
      {"4294967296", false, 0},
      {"0x100000000", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"12k", false, 0},
      {" 12", false, 0},
      {"-1", false, 0},
      {"1__0", false, 0},
      {"_1", false, 0},
      {"0b101", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t value = 7;
    EXPECT_EQ(emu::ParseU32(c.text, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(value, 7u) << "a refused text leaves the value alone";
    }
  }
}

TEST(NumberText, SignedStaysInsideItsRange) {
  std::int64_t value = 0;
  EXPECT_TRUE(emu::ParseSigned("-32768", -32768, 32767, &value));
  EXPECT_EQ(value, -32768);
  EXPECT_FALSE(emu::ParseSigned("-32769", -32768, 32767, &value));
  EXPECT_FALSE(emu::ParseSigned("32768", -32768, 32767, &value));
  EXPECT_TRUE(emu::ParseSigned("+0x7FFF", -32768, 32767, &value));
  EXPECT_EQ(value, 32767);
  EXPECT_TRUE(emu::ParseSigned("-9223372036854775808", INT64_MIN, INT64_MAX, &value));
  EXPECT_EQ(value, INT64_MIN);
  EXPECT_FALSE(emu::ParseSigned("-", INT64_MIN, INT64_MAX, &value));
  EXPECT_FALSE(emu::ParseSigned("-1", 0, 10, &value));
}

}  // namespace
