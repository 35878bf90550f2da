// `dacout config`: the configuration the driver runs with, decoded from the
// service record at the start of the service's shared block (the record
// every process on the service shares), each field with where its value
// came from; and the DAC records of the identification data.
//
// The values are read from the shared block, never recomputed; the origin
// is told from the inputs by the driver's own rules: a configured value
// (not -1) wins, else the identification data's record where the driver
// takes it (the converter record only with a count record, the FIFO record
// only with both), else the built-in template; a FIFO size of 0 from those
// is replaced by the service's measurement.
#include "tools/config_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mdacout_internal/dacout_settings.h"
#include "mdacout_internal/id_data.h"
#include "mdacout_internal/init_records.h"
#include "mdacout_internal/little_endian.h"
#include "mdacout_internal/object_holders.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace dacout {
namespace {

constexpr std::size_t kRecordSize = DACREC_SIZE;
// Number of 32-bit words read behind the record; the action checks that each still holds
// 0xFFFFFFFF.
constexpr std::size_t kTailWords = 9;

// The service record's fields, in the order shown.
struct Field {
  // The name is also the key that Origin looks up among the configured values, so renaming a field
  // here changes its reported origin, not just the display.
  const char* name;
  std::size_t offset;
  std::size_t width;
};
constexpr Field kFields[] = {
    {"bits", DACREC_BITS, 4},
    {"encoding", DACREC_ENCODING, 4},
    {"minrate", DACREC_MINRATE, 4},
    {"maxrate", DACREC_MAXRATE, 4},
    {"outrange", DACREC_OUTRANGE, 2},
    {"initDone", DACREC_INITDONE, 4},
    {"dacfifosize", DACREC_FIFOSIZE, 4},
    {"daccnt", DACREC_DACCNT, 4},
    {"extclk", DACREC_EXTCLK, 4},
};

// Adds the value of `key` to `values` when the records give one.
void AddConfigured(const char* key, const std::vector<InitRecord>& records,
                   std::vector<ConfiguredValue>& values) {
  std::int32_t value = -1;
  sidedrv::FindInitInt(key, &value, records.data(), static_cast<std::int32_t>(records.size()));
  if (value != -1) values.push_back({key, "", value});
}

// Raw bytes of the three records plus the verdict on each. The bytes are kept even when a flag is
// false, so the output can show a record that is present but not used.
struct DacRecords {
  std::uint8_t count[sidedrv::kDacCountRecordSize];
  std::uint8_t converter[sidedrv::kConverterRecordSize];
  std::uint8_t fifo[sidedrv::kFifoRecordSize];
  bool hasCount = false, hasConverter = false, hasFifo = false;  // as the driver takes them
};

DacRecords ScanRecords(const Session& session) {
  DacRecords records;
  // The fill gives a record that the scan does not find a defined tag of 0xFFFF, where the tag
  // checks would otherwise read uninitialised bytes.
  std::memset(records.count, 0xFF, sizeof records.count);
  std::memset(records.converter, 0xFF, sizeof records.converter);
  std::memset(records.fifo, 0xFF, sizeof records.fifo);
  // Without an image the flags stay false and the records keep their fill, so they are reported as
  // missing.
  if (session.Options().noIdImage) return records;
  const std::vector<std::uint8_t>& bytes = session.Image().bytes;
  // The driver walks up to the size word; the image's buffer reaches past
  // it (see id_image.h), so the same walk here stays inside the buffer.
  const std::size_t size = std::min<std::size_t>(sidedrv::IdDataSize(bytes.data()), bytes.size());
  sidedrv::ScanDacRecords(bytes.data(), size, records.count, records.converter, records.fifo);
  // Each flag depends on the one before. With converter and FIFO records but no count record, all
  // three flags are false although two records hold data; with count and FIFO records alone,
  // hasCount is the one that is true.
  records.hasCount = sidedrv::ReadU16LE(records.count) == IDTAG_DACCOUNT;
  records.hasConverter = records.hasCount && sidedrv::ReadU16LE(records.converter) == IDTAG_CONVERTER;
  records.hasFifo = records.hasConverter && sidedrv::ReadU16LE(records.fifo) == IDTAG_FIFO;
  return records;
}

std::uint32_t FieldValue(const std::uint8_t* record, const Field& field) {
  return field.width == 2 ? sidedrv::ReadU16LE(record + field.offset)
                          : sidedrv::ReadU32LE(record + field.offset);
}

std::string Origin(const Field& field, const std::vector<ConfiguredValue>& configured, const DacRecords& id,
                   std::uint32_t value) {
  const std::string name = field.name;
  if (name == "initDone")
    return value != 0 ? "the service (first use done)" : "the service (first use pending)";
  for (const ConfiguredValue& item : configured) {
    if (item.key == name) {
      if (name == "dacfifosize" && item.value == 0 && value != 0)
        return "measured by the service (configured 0)";
      return "initialisation file";
    }
  }
  if (name == "extclk") return "template";
  if (name == "daccnt") return id.hasCount ? "identification data (count record)" : "template";
  if (name == "dacfifosize") {
    if (value != 0 && (!id.hasFifo || sidedrv::FifoSizeFromRecord(id.fifo[6], id.fifo[7]) == 0))
      return "measured by the service";
    if (id.hasFifo) return "identification data (FIFO record)";
    return id.hasCount ? "identification data (count record: 0, to be measured)"
                       : "template (0, to be measured)";
  }
  return id.hasConverter ? "identification data (converter record)" : "template";
}

// The pid that names the service's shared objects: the identity's, else
// (no identification data) whatever object of the service this machine has.
// Answers the name of the object that filled `block`.
Expected<std::string> ReadSharedBlock(Session& session, std::uint8_t* block, std::size_t size) {
  std::string identity = session.ProbeIdentity();
  std::vector<std::string> names;
  const auto at = identity.find("pid=");
  if (at != std::string::npos) {
    const auto pid = static_cast<std::int32_t>(std::strtoul(identity.c_str() + at + 4, nullptr, 0));
    names.push_back("fm_" + session.ServiceName() + "_" + std::to_string(pid));
  }
  for (const auto& object : sidedrv::platform::ListObjects({"fm_" + session.ServiceName() + "_"})) {
    names.push_back(object.name);
  }
  std::string reason;
  for (const std::string& candidate : names) {
    std::size_t got = 0;
    if (sidedrv::platform::ReadObject(candidate, block, size, &got, &reason) && got == size) return candidate;
  }
  return Outcome::Failure("cannot read the shared block of service " + session.ServiceName() +
                          (reason.empty() ? std::string() : ": " + reason));
}

}  // namespace

// Collects the settings in display order. Integer entries have an empty text, and dlgtype, the one
// text entry, carries -1 as its number.
std::vector<ConfiguredValue> ConfiguredValues(const std::vector<InitRecord>& records) {
  std::vector<ConfiguredValue> values;
  const auto count = static_cast<std::int32_t>(records.size());
  const char* dlgtype = nullptr;
  sidedrv::FindDlgType(&dlgtype, records.data(), count);
  // An empty dlgtype counts as not set. strnlen bounds the copy to the size of the record's value
  // array, in case the text fills it without a terminator.
  if (dlgtype != nullptr && *dlgtype != '\0') {
    values.push_back({"dlgtype", std::string(dlgtype, strnlen(dlgtype, sizeof(InitRecord::value))), -1});
  }
  // The integer keys the driver reads: the service's, then the submodule's.
  for (const auto& setting : sidedrv::kDacoutSettings) AddConfigured(setting.key, records, values);
  for (const auto& setting : sidedrv::kSubModuleSettings) AddConfigured(setting.key, records, values);
  return values;
}

void AddConfigCommand(CommandSet& set, CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("config",
                         "The configuration the driver runs with: the service record in shared memory, each "
                         "field with its origin, and the identification data's DAC records");
  sub->footer(Example({"dacout config", "dacout --init examples/dacout.ini config", "dacout --json config"}));
  set.Add(sub, [](Command* command) -> Outcome {
    command->text = "config";
    command->action = [](Session& session, Entry& entry) {
      if (Outcome ready = session.EnsureModule(); !ready) return ready;
      std::uint8_t block[kRecordSize + 4 * kTailWords];
      const Expected<std::string> found = ReadSharedBlock(session, block, sizeof block);
      if (!found) return found.Error();
      const std::string& objectName = *found;
      const std::vector<ConfiguredValue> configured = ConfiguredValues(session.Records());
      const DacRecords id = ScanRecords(session);
      entry.result["sharedBlock"] = objectName;
      entry.lines.push_back("service " + session.ServiceName() + ", shared block " + objectName + ":");
      Json fields = Json::array();
      for (const Field& field : kFields) {
        const std::uint32_t value = FieldValue(block, field);
        const std::string origin = Origin(field, configured, id, value);
        fields.push_back(
            {{"name", field.name}, {"offset", field.offset}, {"value", value}, {"origin", origin}});
        char row[160];
        std::snprintf(row, sizeof row, "  %-12s %10u  %s", field.name, value, origin.c_str());
        entry.lines.push_back(row);
      }
      entry.result["record"] = fields;
      bool tailIntact = true;
      for (std::size_t word = 0; word < kTailWords; ++word) {
        tailIntact = tailIntact && sidedrv::ReadU32LE(block + kRecordSize + 4 * word) == 0xFFFFFFFFu;
      }
      entry.result["tailIntact"] = tailIntact;
      if (!tailIntact) entry.lines.push_back("  (the block's tail is not all 0xFFFFFFFF)");

      Json records = Json::object();
      entry.lines.push_back("identification data (" +
                            (session.Options().noIdImage ? std::string("none") : session.Image().origin) +
                            "), DAC records:");
      if (id.hasCount) {
        records["count"] = {{"daccnt", id.count[9]}};
        entry.lines.push_back("  count record:     daccnt " + std::to_string(id.count[9]));
      } else {
        entry.lines.push_back("  count record:     none (the converter and FIFO records are then not used)");
      }
      if (sidedrv::ReadU16LE(id.converter) == IDTAG_CONVERTER) {
        records["converter"] = {{"bits", id.converter[6]},
                                {"encoding", id.converter[7]},
                                {"minrate", sidedrv::ReadU32LE(id.converter + 8)},
                                {"maxrate", sidedrv::ReadU32LE(id.converter + 12)},
                                {"outrange", sidedrv::ReadU16LE(id.converter + 16)},
                                {"used", id.hasConverter}};
        entry.lines.push_back("  converter record: bits " + std::to_string(id.converter[6]) + ", encoding " +
                              std::to_string(id.converter[7]) + ", rates " +
                              std::to_string(sidedrv::ReadU32LE(id.converter + 8)) + ".." +
                              std::to_string(sidedrv::ReadU32LE(id.converter + 12)) + ", outrange " +
                              std::to_string(sidedrv::ReadU16LE(id.converter + 16)) +
                              (id.hasConverter ? "" : " (not used)"));
      } else {
        entry.lines.push_back("  converter record: none");
      }
      if (sidedrv::ReadU16LE(id.fifo) == IDTAG_FIFO) {
        records["fifo"] = {{"depthExponent", id.fifo[6]}, {"widthCode", id.fifo[7]}, {"used", id.hasFifo}};
        entry.lines.push_back("  FIFO record:      2^" + std::to_string(id.fifo[6]) + " words, width code " +
                              std::to_string(id.fifo[7]) + (id.hasFifo ? "" : " (not used)"));
      } else {
        entry.lines.push_back("  FIFO record:      none");
      }
      entry.result["idRecords"] = records;
      if (session.HasRecords()) {
        Json values = Json::object();
        entry.lines.push_back("initialisation file " + session.Options().initFile +
                              ", values the driver reads:");
        for (const ConfiguredValue& item : configured) {
          if (item.key == "dlgtype") {
            values[item.key] = item.text;
            entry.lines.push_back("  dlgtype = " + item.text);
          } else {
            values[item.key] = item.value;
            entry.lines.push_back("  " + item.key + " = " + std::to_string(item.value));
          }
        }
        if (configured.empty()) entry.lines.push_back("  none");
        entry.result["configured"] = values;
      }
      return Outcome::Ok();
    };
    return Outcome::Ok();
  });
}

}  // namespace dacout
