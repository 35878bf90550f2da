// tests/config/service_record.h - the DAC service record as another process
// sees it in the service's shared block after SIDE_CMD_SETSERVICES.
#ifndef TESTS_CONFIG_SERVICE_RECORD_H
#define TESTS_CONFIG_SERVICE_RECORD_H

#include <cstdint>
#include <optional>
#include <ostream>

#include "support/driver_env.h"

namespace configtest {

// ServiceRecord: the nine fields of the 34-byte record, in record order.
struct ServiceRecord {
  std::uint32_t bits;
  std::uint32_t encoding;
  std::uint32_t minrate;
  std::uint32_t maxrate;
  std::uint16_t outrange;
  std::uint32_t initDone;
  std::uint32_t dacfifosize;
  std::uint32_t daccnt;
  std::uint32_t extclk;
  bool operator==(const ServiceRecord&) const = default;
};
void PrintTo(const ServiceRecord& record, std::ostream* out);

// kDefaultRecord: the record of a module without identification records
// or settings.
inline constexpr ServiceRecord kDefaultRecord{24, 1, 4000, 200000, 5000, 0, 0, 32, 30000000};

// NameAndReadRecord attaches the module already created in `env`, names its
// service and reads the record from the shared block named after the
// module's pid; nothing if that block does not exist.
std::optional<ServiceRecord> NameAndReadRecord(testsupport::AttachedModule& env);

// ModulePid / ModuleName: the pid and name in the leading part of the
// module object, which the module shares with its base module.
std::uint32_t ModulePid(testsupport::AttachedModule& env);
const char* ModuleName(testsupport::AttachedModule& env);

}  // namespace configtest

#endif  // TESTS_CONFIG_SERVICE_RECORD_H
