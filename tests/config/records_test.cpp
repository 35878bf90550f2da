// Settings from initialisation records, seen through what the module
// reports: the creation result (the type), and the service record in the
// shared block after the service is named.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "id_image.h"
#include "service_record.h"

namespace {

using configtest::kDefaultRecord;
using configtest::RawRecord;
using configtest::ServiceRecord;
using host::MakeRecord;
using testsupport::AttachedModule;
using testsupport::Driver;

// RecordFromSettings: the service record of a module made from `records`
// alone (no identification data).
std::optional<ServiceRecord> RecordFromSettings(std::vector<InitRecord> records) {
  records.shrink_to_fit();  // reads past the last record are caught
  AttachedModule env;
  // 0xFFFF is the type of a module that has no identification data and no mez setting. Records
  // passed to this helper must therefore not set mez, or the result is empty although the module
  // was created.
  if (env.CreateData(nullptr, records) != 0xFFFF) return std::nullopt;
  return configtest::NameAndReadRecord(env);
}

// A row whose setting should be found uses a value other than 32, because a found 32 could not be
// told from the default.
struct DacCountRow {
  const char* name;
  std::vector<InitRecord> records;
  std::uint32_t daccnt;  // 32 is the default: no setting found
};

// The lookup counts group depth and compares keys only at depth 0. In the nested row the depth
// goes 1, 2, then 1 after the first #end, so the values 1 and 2 are passed and 3 is found at depth
// 0. The first match ends the search even when its value is empty or -1, so a later record with
// the same key does not step in.
TEST(ConfigInitRecords, IntegerKeysAreFoundOutsideGroupsWhateverTheirCase) {
  const DacCountRow rows[] = {
      {"lower case", {MakeRecord("daccnt", "7")}, 7},
      {"upper case", {MakeRecord("DACCNT", "7")}, 7},
      {"mixed case", {MakeRecord("DacCnt", "7")}, 7},
      {"a longer or shorter key is another key",
       {MakeRecord("daccnt2", "7"), MakeRecord("dacc", "7"), MakeRecord(" daccnt", "7")},
       32},
      {"nested groups are skipped whole",
       {MakeRecord("#begin", ""), MakeRecord("#begin", ""), MakeRecord("daccnt", "1"), MakeRecord("#end", ""),
        MakeRecord("daccnt", "2"), MakeRecord("#end", ""), MakeRecord("daccnt", "3")},
       3},
      {"group keys ignore case too",
       {MakeRecord("#BEGIN", ""), MakeRecord("daccnt", "1"), MakeRecord("#End", ""),
        MakeRecord("daccnt", "2")},
       2},
      {"present only inside a group",
       {MakeRecord("#begin", ""), MakeRecord("daccnt", "1"), MakeRecord("#end", "")},
       32},
      {"an unclosed group hides everything behind it",
       {MakeRecord("#begin", ""), MakeRecord("#end", ""), MakeRecord("#begin", ""),
        MakeRecord("daccnt", "1")},
       32},
      {"an #end outside any group is an ordinary record",
       {MakeRecord("#end", ""), MakeRecord("#end", ""), MakeRecord("daccnt", "5")},
       5},
      {"the first of two records wins", {MakeRecord("daccnt", "3"), MakeRecord("daccnt", "4")}, 3},
      {"an empty value ends the lookup as not given",
       {MakeRecord("daccnt", ""), MakeRecord("daccnt", "4")},
       32},
      {"the value -1 is not given", {MakeRecord("daccnt", "-1")}, 32},
      {"a value without digits is 0", {MakeRecord("daccnt", "many")}, 0},
  };
  for (const DacCountRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto record = RecordFromSettings(row.records);
    // Reading through an empty optional is undefined, so the test stops here instead of going on
    // to the comparison.
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->daccnt, row.daccnt);
  }
}

struct ConversionRow {
  const char* text;
  std::uint32_t minrate;  // as the record's 32-bit word
};

// The prefix chooses the base: "020" is octal and gives 16, "0x20" gives 32. Conversion stops at
// the first character that does not fit, so "0xg" yields the 0 before the x. Saturation matters
// beyond the number itself: 4294967295 cut to 32 bits would be -1, which the lookup treats as not
// given.
TEST(ConfigInitRecords, ValuesConvertWithAutomaticBaseAndSaturateTo32Bits) {
  constexpr auto kMax = static_cast<std::uint32_t>(INT32_MAX);
  constexpr auto kMin = static_cast<std::uint32_t>(INT32_MIN);
  const ConversionRow rows[] = {
      {"0x20", 32},
      {"0XfF", 255},
      {"020", 16},
      {"09", 0},  // octal stops at the 9
      {" 12", 12},
      {"\t\n\v\f\r 12", 12},
      {"12kHz", 12},
      {"+7", 7},
      {"-5", static_cast<std::uint32_t>(-5)},
      {"-0x10", static_cast<std::uint32_t>(-16)},
      {"- 5", 0},
      {"0x", 0},
      {"0xg", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"4294967295", kMax},  // not -1: a 64-bit conversion cut to 32 bits would say -1
      {"0xFFFFFFFF", kMax},
      {"0x100000000", kMax},
      {"99999999999999999999999999", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"-0xFFFFFFFFFF", kMin},
  };
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(row.text);
    // The default minrate is 4000 and no row expects that value, so a setting that was ignored
    // cannot pass for a converted one.
    const auto record = RecordFromSettings({MakeRecord("minrate", row.text)});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->minrate, row.minrate);
  }
}

// The values differ from one another and from the defaults, so two swapped fields or an unread key
// would change the record. The 0 is initDone, which none of these keys sets.
TEST(ConfigInitRecords, EveryDacKeyReachesItsFieldOfTheRecord) {
  const auto record = RecordFromSettings(
      {MakeRecord("daccnt", "4"), MakeRecord("bits", "16"), MakeRecord("encoding", "2"),
       MakeRecord("minrate", "8000"), MakeRecord("maxrate", "96000"), MakeRecord("outrange", "2500"),
       MakeRecord("dacfifosize", "4096"), MakeRecord("extclk", "12288000")});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, (ServiceRecord{16, 2, 8000, 96000, 2500, 0, 4096, 4, 12288000}));
}

// The key field has 32 characters: "minrate" and 25 x fill it without a NUL. Such a key must not
// match on its first 7 characters, so minrate keeps its default of 4000.
TEST(ConfigInitRecords, FieldsWithoutNulAreReadOnlyWithinThem) {
  const std::string fullKey(sizeof(InitRecord::key), 'k');
  struct Row {
    const char* name;
    InitRecord last;  // the last record of the array, where a read past it is caught
    std::uint32_t minrate;
  };
  const Row rows[] = {
      {"a key that fills its field matches no setting", RawRecord("minrate" + std::string(25, 'x'), "5"),
       4000},
      {"a 32-character key is compared whole", RawRecord(fullKey, "5"), 4000},
      {"a value that fills its field with digits saturates",
       RawRecord("minrate", std::string(sizeof(InitRecord::value), '1')),
       static_cast<std::uint32_t>(INT32_MAX)},
      {"a value that fills its field ends with the field",
       RawRecord("minrate", std::string(sizeof(InitRecord::value) - 1, ' ') + "7"), 7},
      {"an unterminated dialog name is taken from its field",
       RawRecord("dlgtype", std::string(sizeof(InitRecord::value), 'd')), 4000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The bits record comes first so that row.last ends the array. Its 12 differs from the default
    // of 24, which proves that the odd record behind it did not disturb the lookup.
    const auto record = RecordFromSettings({MakeRecord("bits", "12"), row.last});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->minrate, row.minrate);
    EXPECT_EQ(record->bits, 12u) << "the other records are read as usual";
  }
}

// The array stays the same and only the count changes. A count of 2 covers just the empty group,
// so no mez is seen; 3 adds the value 300, and 4 adds a second mez that loses to the first.
// Negative counts act like 0.
TEST(ConfigInitRecords, OnlyTheCountedRecordsAreRead) {
  const std::vector<InitRecord> records = {MakeRecord("#begin", ""), MakeRecord("#end", ""),
                                           MakeRecord("mez", "300"), MakeRecord("mez", "400")};
  struct Row {
    std::int32_t count;
    std::int32_t type;
  };
  const Row rows[] = {{4, 300},    {3, 300},     {2, 0xFFFF},        {1, 0xFFFF},
                      {0, 0xFFFF}, {-1, 0xFFFF}, {INT32_MIN, 0xFFFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    void* module = nullptr;
    // The driver is called directly because the count has to differ from the length of the vector.
    EXPECT_EQ(Driver().initData(&module, nullptr, records.data(), row.count), row.type);
    ASSERT_NE(module, nullptr);
    // No AttachedModule owns this module, so each pass destroys it by hand.
    EXPECT_EQ(Driver().entry(module, nullptr, SIDE_CMD_DESTROY, nullptr), SIDE_OK);
  }
}

// The type is visible as the creation result, the clock only in the service record, so each row
// checks both. An extclk of 0 replaces the default of 30000000, since only an empty value or -1
// counts as not given.
TEST(ConfigInitRecords, SubmoduleKeysSetTheTypeAndTheExternalClock) {
  struct Row {
    const char* name;
    std::vector<InitRecord> records;
    std::int32_t type;
    std::uint32_t extclk;
  };
  const Row rows[] = {
      {"none", {}, 0xFFFF, 30000000},
      {"mez and extclk", {MakeRecord("MEZ", "0x123"), MakeRecord("ExtClk", "10000000")}, 0x123, 10000000},
      {"inside a group",
       {MakeRecord("#begin", ""), MakeRecord("mez", "1"), MakeRecord("extclk", "1"), MakeRecord("#end", "")},
       0xFFFF,
       30000000},
      {"an extclk of 0 is a setting", {MakeRecord("extclk", "0")}, 0xFFFF, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AttachedModule env;
    // The type has to be right before going on, because reading the record needs a module that was
    // created.
    ASSERT_EQ(env.CreateData(nullptr, row.records), row.type);
    const auto record = configtest::NameAndReadRecord(env);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->extclk, row.extclk);
  }
}

}  // namespace
