#include "service_record.h"

namespace configtest {
namespace {

std::uint16_t ReadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

const SideBaseObject& Leading(testsupport::AttachedModule& env) {
  return *static_cast<const SideBaseObject*>(env.Module().Get());
}

}  // namespace

void PrintTo(const ServiceRecord& r, std::ostream* out) {
  *out << "{bits " << r.bits << ", encoding " << r.encoding << ", minrate " << r.minrate
       << ", maxrate " << r.maxrate << ", outrange " << r.outrange << ", initDone " << r.initDone
       << ", dacfifosize " << r.dacfifosize << ", daccnt " << r.daccnt << ", extclk " << r.extclk
       << "}";
}

std::uint32_t ModulePid(testsupport::AttachedModule& env) { return Leading(env).pid; }

const char* ModuleName(testsupport::AttachedModule& env) { return Leading(env).name; }

std::optional<ServiceRecord> NameAndReadRecord(testsupport::AttachedModule& env) {
  if (!env.Module().Created()) return std::nullopt;
  if (env.Attach() != SIDE_OK || env.NameService() != SIDE_OK) return std::nullopt;
  const std::vector<std::uint8_t> bytes = env.SharedBlockBytes(ModulePid(env), DACREC_SIZE);
  if (bytes.size() != DACREC_SIZE) return std::nullopt;
  const std::uint8_t* b = bytes.data();
  return ServiceRecord{testsupport::ReadU32(b + DACREC_BITS),
                       testsupport::ReadU32(b + DACREC_ENCODING),
                       testsupport::ReadU32(b + DACREC_MINRATE),
                       testsupport::ReadU32(b + DACREC_MAXRATE),
                       ReadU16(b + DACREC_OUTRANGE),
                       testsupport::ReadU32(b + DACREC_INITDONE),
                       testsupport::ReadU32(b + DACREC_FIFOSIZE),
                       testsupport::ReadU32(b + DACREC_DACCNT),
                       testsupport::ReadU32(b + DACREC_EXTCLK)};
}

}  // namespace configtest
