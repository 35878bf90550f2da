// sidedrv/mdacout/dacout_cfg.h - the DAC settings, the DAC service property
// block and the service record in shared memory.
#ifndef SIDEDRV_MDACOUT_DACOUT_CFG_H
#define SIDEDRV_MDACOUT_DACOUT_CFG_H

#include <cstdint>
#include <memory>

#include "common/submodule_props.h"
#include "mdacout_internal/dacout_settings.h"
#include "mdacout_internal/init_records.h"

namespace sidedrv {

// ReadDacoutCfg: dlgtype (groups included, cut to 71 characters), then the
// integer keys of kDacoutSettings (outside groups).
std::unique_ptr<DacoutCfg> ReadDacoutCfg(const InitRecord* records, std::int32_t count);

// DacoutSrvProps: 89 packed bytes.
#pragma pack(push, 1)
struct DacoutSrvProps {
  char dlgtype[64];
  std::uint8_t daccnt;
  std::uint32_t bits;
  std::uint32_t encoding;
  std::uint32_t minrate;
  std::uint32_t maxrate;
  std::uint32_t outrange;
  std::uint32_t dacfifosize;
};
#pragma pack(pop)
static_assert(sizeof(DacoutSrvProps) == 89, "DacoutSrvProps is 89 packed bytes");

extern const DacoutSrvProps kDacoutSrvPropsTemplate;

// FillDacoutSrvProps: the template, then the DAC records of the
// identification data (count 10 bytes, converter 18, FIFO 9; each 0xFF when
// absent; the converter counts only with a count record, the FIFO only with
// both), then the configured values of `cfg` (may be null).
void FillDacoutSrvProps(DacoutSrvProps* props, const std::uint8_t* count, const std::uint8_t* converter,
                        const std::uint8_t* fifo, const DacoutCfg* cfg);

// BuildDacoutSrvRecord writes the 34-byte service record (little-endian,
// packed; see DACREC_* in the public header) with initDone 0.
void BuildDacoutSrvRecord(const DacoutSrvProps& props, const SubModuleProps& subProps, std::uint8_t* record);

}  // namespace sidedrv

#endif  // SIDEDRV_MDACOUT_DACOUT_CFG_H
