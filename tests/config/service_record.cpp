/*
 * Reads back what a created module shows to the outside. Pid and name come straight from the start
 * of the module object, while the service record is decoded from the shared block, which exists
 * only after attaching and naming the service.
 */
#include "service_record.h"

#include "mdacout_internal/little_endian.h"

namespace configtest {
namespace {

using sidedrv::ReadU16LE;
using sidedrv::ReadU32LE;

// The cast holds only for a created module, whose object begins with a SideBaseObject.
const SideBaseObject& Leading(testsupport::AttachedModule& env) {
  return *static_cast<const SideBaseObject*>(env.Module().Get());
}

}  // namespace

void PrintTo(const ServiceRecord& r, std::ostream* out) {
  *out << "{bits " << r.bits << ", encoding " << r.encoding << ", minrate " << r.minrate << ", maxrate "
       << r.maxrate << ", outrange " << r.outrange << ", initDone " << r.initDone << ", dacfifosize "
       << r.dacfifosize << ", daccnt " << r.daccnt << ", extclk " << r.extclk << "}";
}

std::uint32_t ModulePid(testsupport::AttachedModule& env) { return Leading(env).pid; }

const char* ModuleName(testsupport::AttachedModule& env) { return Leading(env).name; }

std::optional<ServiceRecord> NameAndReadRecord(testsupport::AttachedModule& env) {
  if (!env.Module().Created()) return std::nullopt;
  if (env.Attach() != SIDE_OK || env.NameService() != SIDE_OK) return std::nullopt;
  // The pid is read after attaching, because a module without an identified pid takes its base
  // module's pid there.
  const std::vector<std::uint8_t> bytes = env.SharedBlockBytes(ModulePid(env), DACREC_SIZE);
  // The fixed offsets below need the full record length.
  if (bytes.size() != DACREC_SIZE) return std::nullopt;
  const std::uint8_t* b = bytes.data();
  return ServiceRecord{
      ReadU32LE(b + DACREC_BITS),     ReadU32LE(b + DACREC_ENCODING), ReadU32LE(b + DACREC_MINRATE),
      ReadU32LE(b + DACREC_MAXRATE),  ReadU16LE(b + DACREC_OUTRANGE), ReadU32LE(b + DACREC_INITDONE),
      ReadU32LE(b + DACREC_FIFOSIZE), ReadU32LE(b + DACREC_DACCNT),   ReadU32LE(b + DACREC_EXTCLK)};
}

}  // namespace configtest
