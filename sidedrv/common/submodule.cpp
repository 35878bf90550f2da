#include "common/submodule.h"

#include <cstdio>
#include <cstring>

#include "mdacout/side.h"
#include "mdacout_internal/id_data.h"
#include "mdacout_internal/little_endian.h"

namespace sidedrv {

const SubModuleProps kSubModulePropsTemplate = {
    60000000u,
    50000000u,
    66666667u,
    30000000u,
    {0x01, 0x01, 0x01},
    2500u,
    {0x01, 0x00, 0x0E, 0x01, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80,
     0xC3, 0xC9, 0x01, 0x00, 0xE8, 0x03, 0xF4, 0x01, 0x10, 0x27, 0x03, 0x00, 0x88, 0x13},
    0x00010000u};

CSubModule::CSubModule() : subProps(kSubModulePropsTemplate) {}

CSubModule::CSubModule(const InitRecord* records, std::int32_t count)
    : subCfg(ReadSubModuleCfg(records, count)), subProps(kSubModulePropsTemplate) {}

CSubModule::~CSubModule() = default;

StatusCode CSubModule::CallBase(std::uint32_t op, RegRequest* request) {
  if (baseEntry == nullptr) return ERR_NOT_ATTACHED;
  return baseEntry(baseObject, 0, op, request);
}

void CSubModule::Attach(void* base, BaseEntryFn entry, const char* attachAs) {
  if (pid == 0xFFFFFFFFu && base != nullptr) {
    // The base module's object shares the leading layout of every module
    // object of this family; its pid is the word after reservedWord.
    pid = static_cast<const SideBaseObject*>(base)->pid;
  }
  baseObject = base;
  baseEntry = entry;
  SetModuleName(attachAs);
}

StatusCode CSubModule::Identify(const void* idData, char* text) {
  std::uint8_t identity[kIdentityRecordSize];
  std::uint8_t clocks[kClocksRecordSize];
  std::memset(identity, 0xFF, sizeof identity);
  std::memset(clocks, 0xFF, sizeof clocks);
  if (idData != nullptr) {
    ScanIdentityRecords(static_cast<const std::uint8_t*>(idData), IdDataSize(idData), identity, clocks);
  }
  type = ReadU16LE(identity + 11);
  version = identity[13];
  pid = ReadU32LE(identity + 7);

  if (subCfg && pid != 0xFFFFFFFFu && subCfg->pid != -1 && subCfg->pid != 0 &&
      static_cast<std::uint32_t>(subCfg->pid) != pid) {
    return ERR_ID_MISMATCH;
  }
  char moduleName[32];
  std::snprintf(moduleName, sizeof moduleName, "CMEZ_%X", static_cast<unsigned>(pid));
  SetModuleName(moduleName);
  if (text != nullptr) {
    std::snprintf(text, 128, "type=0x%X\nversion=0x%X\npid=0x%X\n", static_cast<unsigned>(type),
                  static_cast<unsigned>(version), static_cast<unsigned>(pid));
  }
  return FillSubModuleProps(clocks);
}

StatusCode CSubModule::FillSubModuleProps(const std::uint8_t* clocks) {
  // Starting over from the template keeps out values of an earlier call.
  subProps = kSubModulePropsTemplate;
  if (ReadU16LE(clocks) == IDTAG_CLOCKS) {
    subProps.refgen1 = ReadU32LE(clocks + 8);
    subProps.refgen2 = ReadU32LE(clocks + 12);
    subProps.refpvs = ReadU16LE(clocks + 18);
    if (clocks[5] == 0) subProps.closingWord = 0;
  }
  if (subCfg) {
    type = Override(subCfg->mez, type);
    version = Override(subCfg->ver, version);
    subProps.refgen1 = Override(subCfg->refgen1, subProps.refgen1);
    subProps.refgen2 = Override(subCfg->refgen2, subProps.refgen2);
    subProps.sysrefgen = Override(subCfg->sysrefgen, subProps.sysrefgen);
    subProps.extclk = Override(subCfg->extclk, subProps.extclk);
    subProps.refpvs = Override(subCfg->refpvs, subProps.refpvs);
  }
  return SIDE_OK;
}

}  // namespace sidedrv
