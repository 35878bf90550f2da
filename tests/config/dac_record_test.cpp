// The DAC service record that the module builds from its defaults, the DAC
// records of the identification data and the DAC settings, as another
// process reads it from the service's shared block.
#include <gtest/gtest.h>

#include <vector>

#include "id_image.h"
#include "service_record.h"

namespace {

using configtest::Bytes;
using configtest::Concat;
using configtest::Converter;
using configtest::DacCount;
using configtest::End;
using configtest::ExactBuffer;
using configtest::Fifo;
using configtest::Identity;
using configtest::Image;
using configtest::kDefaultRecord;
using configtest::Record;
using configtest::ServiceRecord;
using configtest::WithSizeWord;
using host::MakeRecord;
using testsupport::AttachedModule;

// FirstRun writes this one pid into the identity records of both runs.
constexpr std::uint32_t kPid = 0x4242u;

// With: kDefaultRecord with some fields changed.
struct Change {
  // The pointer type admits std::uint32_t members only; outrange is set through WithOutrange, from
  // a 16-bit value.
  std::uint32_t ServiceRecord::*field;
  std::uint32_t value;
};
// Works on its own copy of `base`, so the shared constants stay as they are. The changes apply in
// order, so a later one to the same field wins.
ServiceRecord With(std::initializer_list<Change> changes, ServiceRecord base = kDefaultRecord) {
  for (const Change& change : changes) base.*change.field = change.value;
  return base;
}
ServiceRecord WithOutrange(ServiceRecord base, std::uint16_t outrange) {
  base.outrange = outrange;
  return base;
}

constexpr auto kBits = &ServiceRecord::bits;
constexpr auto kEncoding = &ServiceRecord::encoding;
constexpr auto kMinrate = &ServiceRecord::minrate;
constexpr auto kMaxrate = &ServiceRecord::maxrate;
constexpr auto kFifo = &ServiceRecord::dacfifosize;
constexpr auto kDaccnt = &ServiceRecord::daccnt;

// The first run of an image (identity record with the size word, then the
// given records), its end tag, and a second run naming the module kPid.
Bytes FirstRun(std::initializer_list<Bytes> records) {
  // The identity record has to come first: its bytes 4 and 5 are left free for the size word that
  // Image writes. It is 18 bytes long, so the first of `records` starts at offset 18.
  Bytes run = Identity(kPid, 0x85, 1);
  for (const Bytes& record : records) run.insert(run.end(), record.begin(), record.end());
  // The size word counts both runs and both end tags, not the first run alone.
  return Image({run, End(), Identity(kPid, 0x85, 1), End()});
}

// `expected` is compared as a whole record, so each row also checks that the fields it does not
// mean to change keep their values.
struct Row {
  const char* name;
  Bytes data;  // empty: no identification data
  std::vector<InitRecord> records;
  ServiceRecord expected;
};

// A failed ASSERT leaves only this function, so the rows after it still run; the trace tells which
// row failed.
void Check(const Row& row) {
  SCOPED_TRACE(row.name);
  // Declared before the module, so the bytes are still there when `env` is destroyed.
  const ExactBuffer data(row.data);
  AttachedModule env;
  // Absent identification data is passed as a null pointer, not as a buffer of length 0.
  ASSERT_GT(env.CreateData(row.data.empty() ? nullptr : data.Get(), row.records), 0);
  const auto record = configtest::NameAndReadRecord(env);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, row.expected);
}

const Bytes kConverter = Converter(16, 2, 8000, 48000, 2000);
// The defaults with the five values of kConverter laid over them. The DAC count and the FIFO size
// are left for the rows to set.
const ServiceRecord kFromConverter =
    WithOutrange(With({{kBits, 16}, {kEncoding, 2}, {kMinrate, 8000}, {kMaxrate, 48000}}), 2000);

TEST(ConfigDacRecord, ConverterAndFifoCountOnlyBehindACountRecord) {
  const Row rows[] = {
      {"no data, no settings", {}, {}, kDefaultRecord},
      {"the shipped image",
       configtest::ExampleImage(),
       {},
       {24, 1, 1000, 192000, 10000, 0, 32768, 8, 30000000}},
      {"count record alone: DAC count, FIFO size 0",
       FirstRun({DacCount(6)}),
       {},
       With({{kDaccnt, 6}, {kFifo, 0}})},
      {"count and converter", FirstRun({DacCount(6), kConverter}), {}, With({{kDaccnt, 6}}, kFromConverter)},
      {"count, converter and FIFO",
       FirstRun({DacCount(6), kConverter, Fifo(10, 2)}),
       {},
       With({{kDaccnt, 6}, {kFifo, 2048}}, kFromConverter)},
      {"the FIFO may come before the converter",
       FirstRun({DacCount(6), Fifo(10, 2), kConverter}),
       {},
       With({{kDaccnt, 6}, {kFifo, 2048}}, kFromConverter)},
      {"a FIFO without a converter is ignored",
       FirstRun({DacCount(6), Fifo(10, 2)}),
       {},
       With({{kDaccnt, 6}, {kFifo, 0}})},
      {"without a count record nothing counts",
       FirstRun({Record(0x0099, Bytes(6, 0)), kConverter, Fifo(10, 2)}),
       {},
       kDefaultRecord},
      {"a count record not behind the identity record is not one",
       FirstRun({Record(0x0099, Bytes(6, 0)), DacCount(6), kConverter}),
       {},
       kDefaultRecord},
      {"the later of two converters wins",
       FirstRun({DacCount(6), Converter(8, 1, 1, 2, 3), kConverter}),
       {},
       With({{kDaccnt, 6}}, kFromConverter)},
      {"DAC records in the second run are not read",
       Image({Identity(kPid, 0x85, 1), End(), Identity(kPid, 0x85, 1), DacCount(6), kConverter, Fifo(10, 2),
              End()}),
       {},
       kDefaultRecord},
      {"2^3 words of 64 bits",
       FirstRun({DacCount(1), kConverter, Fifo(3, 4)}),
       {},
       With({{kDaccnt, 1}, {kFifo, 64}}, kFromConverter)},
      {"width code 0 gives 0",
       FirstRun({DacCount(1), kConverter, Fifo(13, 0)}),
       {},
       With({{kDaccnt, 1}, {kFifo, 0}}, kFromConverter)},
      {"one word of one byte",
       FirstRun({DacCount(1), kConverter, Fifo(0, 1)}),
       {},
       With({{kDaccnt, 1}, {kFifo, 1}}, kFromConverter)},
  };
  for (const Row& row : rows) Check(row);
}

TEST(ConfigDacRecord, RecordsCutByTheSizeWordKeepAllOnesWhereTheyEnd) {
  const Bytes whole = FirstRun({DacCount(6), kConverter, Fifo(10, 2)});
  // identity 0..17, count 18..27, converter 28..45 (minrate at 36), FIFO 46..
  const Row rows[] = {
      {"converter cut inside minrate",
       WithSizeWord(whole, 38),
       {},
       {16, 2, 0xFFFF1F40u, 0xFFFFFFFFu, 0xFFFF, 0, 0, 6, 30000000}},
      {"converter cut behind its header",
       WithSizeWord(whole, 32),
       {},
       {0xFF, 0xFF, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF, 0, 0, 6, 30000000}},
      {"count cut before its DAC count", WithSizeWord(whole, 27), {}, With({{kDaccnt, 0xFF}, {kFifo, 0}})},
      {"FIFO cut before its width code",
       WithSizeWord(whole, 53),
       {},
       With({{kDaccnt, 6}, {kFifo, 0}}, kFromConverter)},
  };
  for (const Row& row : rows) Check(row);
}

TEST(ConfigDacRecord, SettingsReplaceWhatTheRecordsGive) {
  const Bytes image = configtest::ExampleImage();
  const ServiceRecord example{24, 1, 1000, 192000, 10000, 0, 32768, 8, 30000000};
  const Row rows[] = {
      {"daccnt keeps its low 8 bits", image, {MakeRecord("daccnt", "260")}, With({{kDaccnt, 4}}, example)},
      {"outrange reaches the record as its low 16 bits",
       image,
       {MakeRecord("outrange", "70000")},
       WithOutrange(example, 4464)},
      {"a configured FIFO size of 0 replaces the computed one",
       image,
       {MakeRecord("dacfifosize", "0")},
       With({{kFifo, 0}}, example)},
      {"a configured FIFO size replaces the computed one",
       image,
       {MakeRecord("dacfifosize", "0x1000")},
       With({{kFifo, 4096}}, example)},
      {"converter settings replace the converter record",
       image,
       {MakeRecord("bits", "18"), MakeRecord("encoding", "0"), MakeRecord("minrate", "1"),
        MakeRecord("maxrate", "2")},
       With({{kBits, 18}, {kEncoding, 0}, {kMinrate, 1}, {kMaxrate, 2}}, example)},
      {"settings of -1 and empty ones keep the records' values",
       image,
       {MakeRecord("daccnt", "-1"), MakeRecord("bits", ""), MakeRecord("dacfifosize", "-1"),
        MakeRecord("outrange", "-1")},
       example},
      {"settings apply without identification data too",
       {},
       {MakeRecord("daccnt", "3"), MakeRecord("dacfifosize", "512")},
       With({{kDaccnt, 3}, {kFifo, 512}})},
  };
  for (const Row& row : rows) Check(row);
}

}  // namespace
