// sidedrv/mdacout/mdacout.h - Cmdacout, the DAC submodule.
#ifndef SIDEDRV_MDACOUT_MDACOUT_H
#define SIDEDRV_MDACOUT_MDACOUT_H

#include <memory>

#include "common/submodule.h"
#include "mdacout/dacout_cfg.h"
#include "mdacout/dacout_srv.h"

namespace sidedrv {

class Cmdacout final : public CSubModule {
 public:
  Cmdacout();
  Cmdacout(const InitRecord* records, std::int32_t count);

  // Init: identity, DAC records, the service property block and the
  // service. Answers STATUS_SIDE_OK, or the failure of Identify.
  StatusCode Init(const void* idData, char* text);
  StatusCode CreateServices();
  // SetServices: names and indexes each service after entries[i] and sets
  // up its shared state with a freshly built record.
  void SetServices(const ServiceListEntry* entries);
  // GetInfo writes the type at byte 8, "MEZDACOUT" at 12 and the version
  // pair at 160 and 164 of the information record.
  void GetInfo(SideInfo* info) const;

  const DacoutSrvProps& SrvProps() const { return dacProps; }
  CDacoutSrv* DacService() const { return dacService.get(); }

 private:
  std::unique_ptr<DacoutCfg> dacCfg;
  DacoutSrvProps dacProps;
  // Declared last, so destroyed first: the service closes its shared
  // objects before the configuration goes.
  std::unique_ptr<CDacoutSrv> dacService;
};

}  // namespace sidedrv

#endif  // SIDEDRV_MDACOUT_MDACOUT_H
