// The identity that identification data gives a module: its type (the
// creation result), version and pid (the identity text of SIDE_initAuto,
// and the pid in the part of the module object it shares with its base
// module), and the check of a configured pid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id_image.h"
#include "service_record.h"

namespace {

using configtest::Bytes;
using configtest::Clocks;
using configtest::Concat;
using configtest::Converter;
using configtest::DacCount;
using configtest::End;
using configtest::ExactBuffer;
using configtest::Fifo;
using configtest::Identity;
using configtest::Image;
using configtest::Record;
using configtest::RecordWithLength;
using configtest::WithSizeWord;
using host::MakeRecord;
using testsupport::AttachedModule;

constexpr std::uint32_t kPid = 0x0012C0DEu;  // bytes DE C0 12 00

// IdentityText: what SIDE_initAuto writes for these three values.
std::string IdentityText(std::uint32_t type, std::uint32_t version, std::uint32_t pid) {
  char text[128];
  std::snprintf(text, sizeof text, "type=0x%X\nversion=0x%X\npid=0x%X\n", type, version, pid);
  return text;
}

TEST(ConfigIdentity, TheShippedImageIdentifiesATypicalSubmodule) {
  const ExactBuffer data(configtest::ExampleImage());
  AttachedModule env;
  char text[128];
  ASSERT_EQ(env.CreateAuto(data.Get(), text), 0x55);
  EXPECT_STREQ(text, "type=0x55\nversion=0x2\npid=0x1A2B3C\n");
  EXPECT_EQ(configtest::ModulePid(env), 0x1A2B3Cu);
  EXPECT_STREQ(configtest::ModuleName(env), "CMEZ_1A2B3C");
  const auto record = configtest::NameAndReadRecord(env);
  ASSERT_TRUE(record.has_value()) << "the shared block is named after pid 1715004";
  EXPECT_EQ(*record, (configtest::ServiceRecord{24, 1, 1000, 192000, 10000, 0, 32768, 8, 30000000}));
}

struct WalkRow {
  const char* name;
  Bytes data;  // handed over in a block of exactly this length
  std::uint32_t type, version, pid;
};

// The identity that names the module is the last identity record of the run
// behind the first end tag; the size word bounds every walk.
TEST(ConfigIdentity, IsReadFromTheRunBehindTheFirstEndTag) {
  const Bytes lead = Identity(0x11111111u, 0x11, 1);  // first run: carries the size word
  const Bytes named = Identity(kPid, 0x85, 3);
  const WalkRow rows[] = {
      {"second run", Image({lead, End(), named, End()}), 0x85, 3, kPid},
      {"end tag 0xFFFF", Image({lead, End(0xFFFF), named, End(0xFFFF)}), 0x85, 3, kPid},
      {"the second run may end with the data", Image({lead, End(), named}), 0x85, 3, kPid},
      {"only a first run", Image({lead, DacCount(2), End()}), 0xFFFF, 0xFF, 0xFFFFFFFFu},
      {"no end tag at all", Image({lead, DacCount(2), Identity(kPid, 0x85, 3)}), 0xFFFF, 0xFF, 0xFFFFFFFFu},
      {"identity behind a second end tag is not read",
       Image({lead, End(), Record(0x0123, {1, 2}), End(), named}), 0xFFFF, 0xFF, 0xFFFFFFFFu},
      {"unknown tags are passed by their length",
       Image({lead, Record(0x0999, Bytes(7, 0x80)), End(), Record(0x0123, Bytes(300, 0)), Record(0x7FFF, {}),
              named, End()}),
       0x85, 3, kPid},
      {"a DAC count behind the identity is passed by its length",
       Image({lead, End(), Identity(1, 1, 1), DacCount(0x80), Identity(kPid, 0x85, 3), End()}), 0x85, 3,
       kPid},
      {"the last of two identity records wins", Image({lead, End(), Identity(1, 1, 1), named, End()}), 0x85,
       3, kPid},
      {"a length beyond the end ends the first walk",
       Image({lead, RecordWithLength(0x0123, 0xFFF0, {}), End(), named, End()}), 0xFFFF, 0xFF, 0xFFFFFFFFu},
      {"a clocks record in the first run is copied, not passed",
       // Its length field would jump over the end tag; its fixed size does not.
       Image({lead, RecordWithLength(IDTAG_CLOCKS, 40, Bytes(18, 0)), End(), named, End()}), 0x85, 3, kPid},
      {"records behind the size word are not read", WithSizeWord(Concat({lead, End(), named, End()}), 20),
       0xFFFF, 0xFF, 0xFFFFFFFFu},
      {"an identity record cut by the size word keeps 0xFF for what is missing",
       WithSizeWord(Concat({lead, End(), named}), 20 + 9), 0xFFFF, 0xFF, 0xFFFFC0DEu},
      {"an identity record cut just behind its version is read whole",
       WithSizeWord(Concat({lead, End(), named}), 20 + 14), 0x85, 3, kPid},
      {"a size word of 0 reads nothing", WithSizeWord(Concat({lead, End(), named, End()}), 0), 0xFFFF, 0xFF,
       0xFFFFFFFFu},
  };
  for (const WalkRow& row : rows) {
    SCOPED_TRACE(row.name);
    const ExactBuffer data(row.data);
    AttachedModule env;
    char text[128];
    EXPECT_EQ(env.CreateAuto(data.Get(), text), static_cast<std::int32_t>(row.type));
    EXPECT_EQ(text, IdentityText(row.type, row.version, row.pid));
    EXPECT_EQ(configtest::ModulePid(env), row.pid);
  }
}

TEST(ConfigIdentity, TheDataBehindTheSizeWordIsNeverRead) {
  // The buffer is exactly as long as the size word says; each image ends
  // inside a record that the walks copy or pass.
  const Bytes lead = Identity(0x11111111u, 0x11, 1);
  const Bytes cuts[] = {
      Concat({lead, End(), Identity(kPid, 0x85, 3)}),
      Concat({lead, DacCount(3), Converter(24, 1, 1, 2, 3), Fifo(13, 3)}),
      Concat({lead, Clocks(0, 1, 2, 3)}),
      Concat({lead, Record(0x0123, Bytes(20, 0))}),
      Concat({lead, End(), Record(0x0123, Bytes(20, 0))}),
  };
  for (const Bytes& whole : cuts) {
    for (std::size_t size = 6; size < whole.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "image of " << whole.size() << " cut to " << size);
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      const ExactBuffer data(WithSizeWord(cut, static_cast<std::uint16_t>(size)));
      for (bool automatic : {true, false}) {
        AttachedModule env;
        char text[128];
        const std::int32_t type =
            automatic ? env.CreateAuto(data.Get(), text) : env.CreateData(data.Get(), {});
        EXPECT_GT(type, 0);
        EXPECT_TRUE(env.Module().Created());
      }
    }
  }
}

struct PidRow {
  const char* name;
  const char* configured;  // the "pid" setting, or null for none
  bool withData;           // identification data naming the module kPid
  bool created;
};

TEST(ConfigIdentity, AConfiguredPidMustMatchTheIdentifiedOne) {
  const PidRow rows[] = {
      {"equal", "0x12C0DE", true, true},
      {"equal in decimal", "1229022", true, true},
      {"different", "0x12C0DF", true, false},
      {"different in the high byte only", "0x1012C0DE", true, false},
      {"0 checks nothing", "0", true, true},
      {"-1 checks nothing", "-1", true, true},
      {"not configured", nullptr, true, true},
      {"no data to check against", "0x1234", false, true},
      {"0xFFFFFFFF saturates and so differs", "0xFFFFFFFF", true, false},
  };
  const Bytes image = Image({Identity(kPid, 0x85, 3), End(), Identity(kPid, 0x85, 3), End()});
  const ExactBuffer data(image);
  for (const PidRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<InitRecord> records;
    if (row.configured != nullptr) records.push_back(MakeRecord("pid", row.configured));
    AttachedModule env;
    const std::int32_t result = env.CreateData(row.withData ? data.Get() : nullptr, records);
    if (row.created) {
      EXPECT_EQ(result, row.withData ? 0x85 : 0xFFFF);
      EXPECT_TRUE(env.Module().Created());
    } else {
      EXPECT_EQ(result, ERR_ID_MISMATCH);
      EXPECT_FALSE(env.Module().Created()) << "the module pointer is not written";
    }
  }
}

TEST(ConfigIdentity, AnUnidentifiedPidIsNeverAMismatch) {
  // An identity record whose pid is all ones, and data without any.
  const Bytes images[] = {
      Image({Identity(0xFFFFFFFFu, 0x85, 3), End(), Identity(0xFFFFFFFFu, 0x85, 3), End()}),
      Image({Identity(kPid, 0x85, 3), End()}),
  };
  for (const Bytes& image : images) {
    const ExactBuffer data(image);
    AttachedModule env;
    EXPECT_GT(env.CreateData(data.Get(), {MakeRecord("pid", "0x1234")}), 0);
    EXPECT_TRUE(env.Module().Created());
    EXPECT_EQ(configtest::ModulePid(env), 0xFFFFFFFFu);
    ASSERT_EQ(env.Attach(), SIDE_OK);
    EXPECT_EQ(configtest::ModulePid(env), env.Board().Config().pid)
        << "the base module's pid is taken at attach";
  }
}

TEST(ConfigIdentity, AConfiguredTypeReplacesTheIdentifiedOne) {
  const ExactBuffer data(Image({Identity(kPid, 85, 3), End(), Identity(kPid, 85, 3), End()}));
  struct Row {
    const char* mez;
    std::int32_t type;
  };
  for (const Row& row : {Row{"300", 300}, Row{"0", 0}, Row{"-1", 85}, Row{"", 85}}) {
    SCOPED_TRACE(row.mez);
    AttachedModule env;
    EXPECT_EQ(env.CreateData(data.Get(), {MakeRecord("mez", row.mez)}), row.type);
    EXPECT_TRUE(env.Module().Created());
  }
}

}  // namespace
