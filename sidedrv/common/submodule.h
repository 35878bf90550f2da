// sidedrv/common/submodule.h - CSubModule, a submodule on a base module.
#ifndef SIDEDRV_COMMON_SUBMODULE_H
#define SIDEDRV_COMMON_SUBMODULE_H

#include <memory>

#include "common/module.h"
#include "common/submodule_props.h"
#include "mdacout_internal/init_records.h"

namespace sidedrv {

class CSubModule : public CModule {
 public:
  // Without records (a module made from identification data alone) the
  // submodule has no settings.
  CSubModule();
  CSubModule(const InitRecord* records, std::int32_t count);
  ~CSubModule() override;

  // CallBase hands the request to the base module's BaseEntry and answers
  // its result; ERR_NOT_ATTACHED, without a call, before the first attach.
  StatusCode CallBase(std::uint32_t op, RegRequest* request) override;
  // HasBaseModule: an attach gave the module a callback.
  bool HasBaseModule() const override { return baseEntry != nullptr; }

  // Identify takes type, version and pid from the identification data (or
  // null), checks the pid against the configured one (ERR_ID_MISMATCH),
  // names the module "CMEZ_<pid>", writes the identity text into `text`
  // (128 bytes, or null) and fills the property block.
  StatusCode Identify(const void* idData, char* text);
  // Attach: the base module's object and callback; the module's name
  // becomes `attachAs` (nothing else keeps it), and a module without a pid
  // takes the base module's.
  void Attach(void* base, BaseEntryFn entry, const char* attachAs);

  std::uint32_t Type() const { return type; }
  std::uint32_t Version() const { return version; }
  const SubModuleProps& Props() const { return subProps; }
  const SubModuleCfg* Cfg() const { return subCfg.get(); }

 protected:
  // FillSubModuleProps: the template, then the clocks record (22 bytes,
  // 0xFF where there is none), then the configured values.
  StatusCode FillSubModuleProps(const std::uint8_t* clocks);

  std::uint32_t type = 0xFFFFu;
  std::uint32_t version = 0xFFu;
  std::unique_ptr<SubModuleCfg> subCfg;
  SubModuleProps subProps;
  BaseEntryFn baseEntry = nullptr;
  void* baseObject = nullptr;
};

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_SUBMODULE_H
