// mdacout_internal/dacout_settings.h - the DAC service's settings from
// initialisation records: the block they fill and the table of their keys.
// The driver reads them by this table (dacout_cfg.cpp); the host's check of
// an initialisation file and the tool's `config` name the same keys from it,
// so that no second list can drift from what the driver reads.
#ifndef MDACOUT_INTERNAL_DACOUT_SETTINGS_H
#define MDACOUT_INTERNAL_DACOUT_SETTINGS_H

#include <cstdint>

#include "mdacout_internal/init_records.h"

namespace sidedrv {

// The bound of DACCMD_PULSE_WAIT when the "pulsetimeout" key gives none.
inline constexpr std::int32_t kDefaultPulseTimeoutMs = 1000;

// DacoutCfg: the DAC settings from initialisation records, -1 where not
// given; an empty dlgtype is not given either.
struct DacoutCfg {
  char dlgtype[72] = {};
  std::int32_t daccnt = -1;
  std::int32_t bits = -1;
  std::int32_t encoding = -1;
  std::int32_t minrate = -1;
  std::int32_t maxrate = -1;
  std::int32_t outrange = -1;
  std::int32_t dacfifosize = -1;
  // "pulsetimeout": the bound of DACCMD_PULSE_WAIT in milliseconds.
  std::int32_t pulsetimeout = -1;
};

// The DAC service's integer keys, in the order they are looked up.
inline constexpr IntSetting<DacoutCfg> kDacoutSettings[] = {
    {"daccnt", &DacoutCfg::daccnt},           {"bits", &DacoutCfg::bits},
    {"encoding", &DacoutCfg::encoding},       {"minrate", &DacoutCfg::minrate},
    {"maxrate", &DacoutCfg::maxrate},         {"outrange", &DacoutCfg::outrange},
    {"dacfifosize", &DacoutCfg::dacfifosize}, {"pulsetimeout", &DacoutCfg::pulsetimeout},
};

}  // namespace sidedrv

#endif  // MDACOUT_INTERNAL_DACOUT_SETTINGS_H
