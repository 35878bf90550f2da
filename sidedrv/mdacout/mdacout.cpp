/*
 * Sets up the single DAC service of a submodule and answers queries about it. Init turns the
 * identification data into the property block dacProps, then creates the service. SetServices
 * later packs that block into the record each service starts from, so Init has to come first.
 */
#include "mdacout/mdacout.h"

#include <cstring>

#include "mdacout_internal/id_data.h"

namespace sidedrv {
namespace {

constexpr char kProductName[] = "MEZDACOUT";
constexpr std::uint32_t kVersionPair[2] = {0x10000u, 0u};

}  // namespace

Cmdacout::Cmdacout() : dacProps(kDacoutSrvPropsTemplate) {}

Cmdacout::Cmdacout(const InitRecord* records, std::int32_t count)
    : CSubModule(records, count), dacCfg(ReadDacoutCfg(records, count)), dacProps(kDacoutSrvPropsTemplate) {}

StatusCode Cmdacout::Init(const void* idData, char* text) {
  const StatusCode identified = Identify(idData, text);
  if (IsFailure(identified)) return identified;

  std::uint8_t count[kDacCountRecordSize];
  std::uint8_t converter[kConverterRecordSize];
  std::uint8_t fifo[kFifoRecordSize];
  // With null idData all three records stay 0xFF throughout, and FillDacoutSrvProps receives them
  // that way.
  std::memset(count, 0xFF, sizeof count);
  std::memset(converter, 0xFF, sizeof converter);
  std::memset(fifo, 0xFF, sizeof fifo);
  if (idData != nullptr) {
    ScanDacRecords(static_cast<const std::uint8_t*>(idData), IdDataSize(idData), count, converter, fifo);
  }
  dataSize = 0;
  FillDacoutSrvProps(&dacProps, count, converter, fifo, dacCfg.get());
  return WithSideSource(CreateServices());
}

StatusCode Cmdacout::CreateServices() {
  dacService = std::make_unique<CDacoutSrv>(-1, -1, this, nullptr);
  // Without a configuration, or with a pulsetimeout not above 0, the service keeps its own bound.
  if (dacCfg && dacCfg->pulsetimeout > 0) dacService->SetPulseWaitBound(dacCfg->pulsetimeout);
  // The list gets a plain pointer; dacService keeps ownership.
  services.push_back(dacService.get());
  return SIDE_OK;
}

void Cmdacout::SetServices(const ServiceListEntry* entries) {
  // entries is not checked here: it must hold at least services.size() elements.
  for (std::size_t i = 0; i < services.size(); ++i) {
    // The name field may lack its NUL: at most 15 characters are taken.
    char serviceName[sizeof entries[i].name + 1];
    std::memcpy(serviceName, entries[i].name, sizeof entries[i].name);
    serviceName[sizeof entries[i].name] = '\0';
    services[i]->SetName(serviceName);
    services[i]->SetIndex(entries[i].serviceIndex);
    std::uint8_t record[DACREC_SIZE];
    BuildDacoutSrvRecord(dacProps, subProps, record);
    services[i]->InitShared(record, sizeof record);
  }
}

void Cmdacout::GetInfo(SideInfo* info) const {
  auto* bytes = reinterpret_cast<std::uint8_t*>(info);
  // Only these three fields are written, so the caller clears the rest beforehand. The product
  // copy is 10 bytes, its NUL included.
  std::memcpy(bytes + offsetof(SideInfo, type), &type, sizeof type);
  std::memcpy(bytes + offsetof(SideInfo, product), kProductName, sizeof kProductName);
  std::memcpy(bytes + offsetof(SideInfo, version), kVersionPair, sizeof kVersionPair);
}

}  // namespace sidedrv
