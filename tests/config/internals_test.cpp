// What the driver keeps inside the module and never hands out whole: the
// walk buffers, the submodule property block (refgen, refpvs and the
// closing word), the dialog names and the FIFO size rule. These tests link
// the driver's code directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/submodule_props.h"
#include "host/driver_library.h"
#include "id_image.h"
#include "mdacout/dacout_cfg.h"
#include "mdacout/mdacout.h"
#include "mdacout_internal/id_data.h"

namespace {

using configtest::Bytes;
using configtest::Clocks;
using configtest::Concat;
using configtest::Converter;
using configtest::DacCount;
using configtest::End;
using configtest::ExactBuffer;
using configtest::ExactRecords;
using configtest::Fifo;
using configtest::Identity;
using configtest::Image;
using configtest::RawRecord;
using configtest::WithSizeWord;
using host::MakeRecord;

// Prefix: the first `copied` bytes of `record`, then 0xFF up to `size`.
Bytes Prefix(const Bytes& record, std::size_t copied, std::size_t size) {
  // The caller keeps copied within both record.size() and size, or std::copy would run past an
  // end. Prefix(clocks, 3, 22) gives the first 3 bytes of clocks and 19 bytes of 0xFF.
  Bytes out(size, 0xFF);
  std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(copied), out.begin());
  return out;
}

// Cuts the data after each possible byte of a record and runs the two walks on the rest. The lead
// identity is 18 bytes long and carries the size word, so the cut record starts at offset 18, or
// behind the 10-byte count at offset 28.
TEST(ConfigWalks, ACutRecordIsCopiedUpToTheEndAndTheRestStaysAllOnes) {
  const Bytes lead = Identity(7, 7, 7);
  const Bytes clocks = Clocks(0, 1, 2, 3);
  const Bytes count = DacCount(9);
  const Bytes converter = Converter(24, 1, 2, 3, 4);
  const Bytes fifo = Fifo(13, 3);
  // 22 is the length of the clocks record, the longest of the four. The shorter records drop out
  // of the inner loop once copied passes their own length.
  for (std::size_t copied = 1; copied <= 22; ++copied) {
    SCOPED_TRACE(copied);
    // Each buffer ends where the size word says: a read past it is caught.
    const Bytes withClocks = Concat({lead, clocks});
    // 18 skips the lead identity. With copied at 5 the image is 23 bytes long, and its size word
    // is set to 23 as well.
    const Bytes clockCut(withClocks.begin(), withClocks.begin() + 18 + static_cast<std::ptrdiff_t>(copied));
    const ExactBuffer clockData(WithSizeWord(clockCut, static_cast<std::uint16_t>(18 + copied)));
    // The outputs start as 0xFF because that is what Prefix puts behind the copied bytes. A byte
    // the walk leaves alone therefore compares equal without further work.
    Bytes identityOut(18, 0xFF), clocksOut(22, 0xFF);
    sidedrv::ScanIdentityRecords(clockData.Get(), clockData.Size(), identityOut.data(), clocksOut.data());
    // One byte of a tag is no tag: nothing is copied.
    EXPECT_EQ(clocksOut, copied < 2 ? Bytes(22, 0xFF) : Prefix(clocks, copied, 22));
    // The lead stands in the first run and no end tag follows it, so the walk has no second run
    // from which to take an identity.
    EXPECT_EQ(identityOut, Bytes(18, 0xFF));

    // Lengths of the count, converter and FIFO records. This order is shared by sizes, records and
    // outs, and which indexes all three.
    const std::size_t sizes[] = {10, 18, 9};
    const Bytes* records[] = {&count, &converter, &fifo};
    for (std::size_t which = 0; which < 3; ++which) {
      // Beyond the record's own length the resize below would append zero bytes instead of
      // cutting, and Prefix would read past the record.
      if (copied > sizes[which]) continue;
      // count: directly behind the identity; converter and FIFO behind the count.
      const Bytes before = which == 0 ? lead : Concat({lead, count});
      Bytes bytes = Concat({before, *records[which]});
      bytes.resize(before.size() + copied);
      const ExactBuffer dacData(WithSizeWord(bytes, static_cast<std::uint16_t>(bytes.size())));
      Bytes outs[3] = {Bytes(10, 0xFF), Bytes(18, 0xFF), Bytes(9, 0xFF)};
      sidedrv::ScanDacRecords(dacData.Get(), dacData.Size(), outs[0].data(), outs[1].data(), outs[2].data());
      // The count is taken by its place directly behind the identity, so even a single byte of it
      // is copied. Converter and FIFO are recognised by their tag, which takes two bytes: with
      // copied at 1 their outputs stay all ones.
      const bool tagComplete = which == 0 || copied >= 2;
      EXPECT_EQ(outs[which],
                tagComplete ? Prefix(*records[which], copied, sizes[which]) : Bytes(sizes[which], 0xFF))
          << "record " << which;
      if (which > 0) {
        // The count lies whole in front of the cut record, so it has to arrive complete however
        // short the converter or FIFO behind it is.
        EXPECT_EQ(outs[0], count);
      }
    }
  }
}

// The block stays 6 bytes long for each size, so a read between the size and the block's end would
// not be caught by the buffer. It would show in clocksOut as a byte that is no longer 0xFF.
TEST(ConfigWalks, ASizeBelowTheFirstHeaderExaminesOnlyWhatItCovers) {
  // The caller supplies 6 bytes; the size word says less.
  for (std::uint16_t size : std::initializer_list<std::uint16_t>{0, 1, 2, 3, 5}) {
    SCOPED_TRACE(size);
    // The first two bytes are the tag that makes the walk treat this as a clocks record. The
    // expected prefix is built from these bytes after the size word has been put in, so it holds
    // if the size word itself is copied.
    const Bytes bytes = WithSizeWord({0x10, 0x06, 0x12, 0x00, 0, 0}, size);
    const ExactBuffer data(bytes);
    Bytes identityOut(18, 0xFF), clocksOut(22, 0xFF);
    sidedrv::ScanIdentityRecords(data.Get(), size, identityOut.data(), clocksOut.data());
    // Size 1 covers half a tag and copies nothing. Size 3 copies 10 06 12 and leaves the other 19
    // bytes at 0xFF.
    EXPECT_EQ(clocksOut, size < 2 ? Bytes(22, 0xFF) : Prefix(bytes, size, 22));
    EXPECT_EQ(identityOut, Bytes(18, 0xFF));
  }
}

// Empty data stands for a module created without identification data. The numbers in the last line
// are the expected block after Init, not inputs.
struct PropsRow {
  const char* name;
  Bytes data;
  std::vector<InitRecord> records;
  std::uint32_t refgen1, refgen2, sysrefgen, extclk, refpvs, closingWord;
};

// Values are laid down in three layers: the template, then the clocks records of the first run,
// then the settings. In the row where settings replace the record, refgen1 goes from 60000000 to 5
// to 11. There refpvs becomes 100000, more than the record's 16 bits could hold, and the closing
// word stays 0 because it comes from the clocks flag.
TEST(ConfigSubmoduleProps, TheClocksRecordOfTheFirstRunAndTheSettingsFillTheBlock) {
  const Bytes lead = Identity(1, 1, 1);
  const sidedrv::SubModuleProps& t = sidedrv::kSubModulePropsTemplate;
  const PropsRow rows[] = {
      {"no data", {}, {}, 60000000, 50000000, 66666667, 30000000, 2500, 0x10000},
      {"the shipped image",
       configtest::ExampleImage(),
       {},
       49152000,
       45158400,
       66666667,
       30000000,
       1000,
       0x10000},
      {"flag 0 clears the closing word",
       Image({lead, Clocks(0, 5, 6, 7), End()}),
       {},
       5,
       6,
       66666667,
       30000000,
       7,
       0},
      {"the later of two clocks records wins",
       Image({lead, Clocks(0, 5, 6, 7), Clocks(1, 8, 9, 10), End()}),
       {},
       8,
       9,
       66666667,
       30000000,
       10,
       0x10000},
      {"a clocks record in the second run is not read",
       Image({lead, End(), Identity(1, 1, 1), Clocks(0, 5, 6, 7), End()}),
       {},
       60000000,
       50000000,
       66666667,
       30000000,
       2500,
       0x10000},
      {"refpvs is 16 bits wide in the record",
       Image({lead, Clocks(1, 5, 6, 0xFFFE), End()}),
       {},
       5,
       6,
       66666667,
       30000000,
       0xFFFE,
       0x10000},
      {"settings replace the clocks record",
       Image({lead, Clocks(0, 5, 6, 7), End()}),
       {MakeRecord("refgen1", "11"), MakeRecord("refgen2", "12"), MakeRecord("sysrefgen", "13"),
        MakeRecord("extclk", "14"), MakeRecord("refpvs", "100000")},
       11,
       12,
       13,
       14,
       100000,
       0},
      {"settings of -1 keep the record",
       Image({lead, Clocks(0, 5, 6, 7), End()}),
       {MakeRecord("refgen1", "-1"), MakeRecord("refpvs", "-1")},
       5,
       6,
       66666667,
       30000000,
       7,
       0},
  };
  for (const PropsRow& row : rows) {
    SCOPED_TRACE(row.name);
    const ExactBuffer data(row.data);
    sidedrv::Cmdacout module(row.records.data(), static_cast<std::int32_t>(row.records.size()));
    // An empty row has to pass null rather than a pointer to an empty block, since Init would look
    // for a size word in data it is given.
    ASSERT_EQ(module.Init(row.data.empty() ? nullptr : data.Get(), nullptr), STATUS_SIDE_OK);
    // The block is packed: its fields are copied before they are compared.
    const sidedrv::SubModuleProps& p = module.Props();
    // The braces make an aligned temporary. EXPECT_EQ takes its arguments by reference, and a
    // reference must not refer to a misaligned packed member.
    EXPECT_EQ(std::uint32_t{p.refgen1}, row.refgen1);
    EXPECT_EQ(std::uint32_t{p.refgen2}, row.refgen2);
    EXPECT_EQ(std::uint32_t{p.sysrefgen}, row.sysrefgen);
    EXPECT_EQ(std::uint32_t{p.extclk}, row.extclk);
    EXPECT_EQ(std::uint32_t{p.refpvs}, row.refpvs);
    EXPECT_EQ(std::uint32_t{p.closingWord}, row.closingWord);
    // No record or setting fills the reserved bytes, so they must equal the template in each row,
    // also where neighbouring fields change.
    EXPECT_EQ(std::memcmp(p.reserved1, t.reserved1, sizeof t.reserved1), 0);
    EXPECT_EQ(std::memcmp(p.reserved2, t.reserved2, sizeof t.reserved2), 0);
  }
}

// The two runs carry different pids, 9 and 0xABCD, so text and name also show that the second run
// was used. Type 85 is printed as 0x55 before mez turns it into 300.
TEST(ConfigIdentify, TheTextShowsTheIdentifiedValuesBeforeTheSettingsReplaceThem) {
  const ExactBuffer data(Image({Identity(9, 85, 3), End(), Identity(0xABCD, 85, 3), End()}));
  const std::vector<InitRecord> records = {MakeRecord("mez", "300"), MakeRecord("ver", "7")};
  sidedrv::Cmdacout module(records.data(), 2);
  char text[128];
  ASSERT_EQ(module.Init(data.Get(), text), STATUS_SIDE_OK);
  EXPECT_STREQ(text, "type=0x55\nversion=0x3\npid=0xABCD\n");
  EXPECT_EQ(module.Type(), 300u);
  EXPECT_EQ(module.Version(), 7u);
  EXPECT_STREQ(module.Name(), "CMEZ_ABCD");
}

// Init reads the identity, then compares the pid, and only then goes on to text, name, settings
// and properties. The configured 0xABCE differs from 0xABCD, so the clocks record's refgen1 of 5
// never reaches the block although the data holds it.
TEST(ConfigIdentify, AMismatchStopsBeforeNameTextAndProperties) {
  const ExactBuffer data(
      Image({Identity(9, 85, 3), Clocks(0, 5, 6, 7), End(), Identity(0xABCD, 85, 3), End()}));
  const std::vector<InitRecord> records = {MakeRecord("pid", "0xABCE"), MakeRecord("mez", "300")};
  sidedrv::Cmdacout module(records.data(), 2);
  char text[128] = "untouched";
  EXPECT_EQ(module.Init(data.Get(), text), ERR_ID_MISMATCH);
  EXPECT_STREQ(text, "untouched");
  EXPECT_STREQ(module.Name(), "CMODULE_0000");
  EXPECT_EQ(module.Type(), 85u) << "the identified type stays, the configured one is not applied";
  EXPECT_EQ(module.Pid(), 0xABCDu);
  EXPECT_EQ(std::uint32_t{module.Props().refgen1}, 60000000u) << "the property block keeps its template";
  EXPECT_EQ(module.ServiceCount(), 0u) << "no service is made";
}

struct DlgRow {
  const char* name;
  std::vector<InitRecord> records;
  std::string configured;  // DacoutCfg.dlgtype
  std::string property;    // DacoutSrvProps.dlgtype
};

// Unlike the integer keys, the dialog name is found inside groups. The first match ends the search
// even if it is empty; the configuration then stays empty and the property takes its default. The
// two fields hold 71 and 63 characters before the NUL, so a name of 70 characters would be whole
// in the first and cut in the second.
TEST(ConfigDialogName, IsFoundInGroupsTooAndCutToItsFields) {
  const std::string long80(80, 'n');
  const std::string full(sizeof(InitRecord::value), 'u');  // no NUL in the field
  const DlgRow rows[] = {
      {"none", {MakeRecord("daccnt", "1")}, "", "wavegensrvdlg"},
      {"empty", {MakeRecord("dlgtype", "")}, "", "wavegensrvdlg"},
      {"given", {MakeRecord("DlgType", "mydlg")}, "mydlg", "mydlg"},
      {"inside a group",
       {MakeRecord("#begin", ""), MakeRecord("dlgtype", "grouped"), MakeRecord("#end", "")},
       "grouped",
       "grouped"},
      {"inside an unclosed group", {MakeRecord("#begin", ""), MakeRecord("dlgtype", "open")}, "open", "open"},
      {"the first of two", {MakeRecord("dlgtype", "one"), MakeRecord("dlgtype", "two")}, "one", "one"},
      {"an empty first one hides a second",
       {MakeRecord("dlgtype", ""), MakeRecord("dlgtype", "two")},
       "",
       "wavegensrvdlg"},
      {"63 characters fit both",
       {MakeRecord("dlgtype", long80.substr(0, 63))},
       long80.substr(0, 63),
       long80.substr(0, 63)},
      {"80 characters are cut to 71 and 63",
       {MakeRecord("dlgtype", long80)},
       long80.substr(0, 71),
       long80.substr(0, 63)},
      {"a value without NUL is cut too",
       {RawRecord("dlgtype", full)},
       full.substr(0, 71),
       full.substr(0, 63)},
  };
  for (const DlgRow& row : rows) {
    SCOPED_TRACE(row.name);
    const ExactRecords records(row.records);
    const auto cfg = sidedrv::ReadDacoutCfg(records.Get(), records.Count());
    EXPECT_EQ(std::string(cfg->dlgtype), row.configured);
    sidedrv::Cmdacout module(records.Get(), records.Count());
    ASSERT_EQ(module.Init(nullptr, nullptr), STATUS_SIDE_OK);
    const char* field = module.SrvProps().dlgtype;
    EXPECT_EQ(std::string(field), row.property);
    // Starts at the terminator and covers the rest of the field. With "one" as the name, leftovers
    // of the longer default "wavegensrvdlg" would show from byte 4 on.
    for (std::size_t i = row.property.size(); i < sizeof module.SrvProps().dlgtype; ++i) {
      ASSERT_EQ(field[i], '\0') << "byte " << i << " of the name field";
    }
  }
}

// In 32-bit arithmetic a width code of 30 or 31 makes 2^(b+2) wrap to 0.
TEST(ConfigFifoSize, IsDepthTimesWordBytesAndZeroFromTwoGigabytesOn) {
  struct Row {
    std::uint8_t a, b;
    std::uint32_t bytes;
  };
  // The size is 2^a words of 2^(b+2) bits, divided by 8. For {13, 3} that is 8192 words of 4
  // bytes, 32768 in all. A b of 0 means 4 bits, which is 0 whole bytes. {2, 29} gives 2^30, while
  // {31, 1} would reach 2^31 and gives 0.
  constexpr Row rows[] = {
      {13, 3, 32768}, {0, 1, 1},         {10, 2, 2048},     {3, 4, 64},        {13, 0, 0},
      {0, 0, 0},      {30, 1, 1u << 30}, {0, 29, 1u << 28}, {1, 29, 1u << 29}, {2, 29, 1u << 30},
      {0, 30, 0},     {0, 31, 0},        {1, 30, 0},        {31, 1, 0},        {1, 31, 0},
      {0, 32, 0},     {2, 30, 0},        {255, 255, 0},     {28, 3, 1u << 30},
  };
  for (const Row& row : rows) {
    // The int casts make the trace print numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "a " << int{row.a} << ", b " << int{row.b});
    EXPECT_EQ(sidedrv::FifoSizeFromRecord(row.a, row.b), row.bytes);
  }
}

}  // namespace
