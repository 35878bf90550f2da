/*
 * Turns init records and identification data into the settings of the DAC service. ReadDacoutCfg
 * collects the configured values, FillDacoutSrvProps lays the board's records and then those
 * values over the template, and BuildDacoutSrvRecord writes the outcome as the byte record that
 * CDacoutSrv works on. Later layers win, so the order of the steps in FillDacoutSrvProps matters.
 */
#include "mdacout/dacout_cfg.h"

#include <cstring>

#include "common/module.h"
#include "mdacout/side.h"
#include "mdacout_internal/id_data.h"
#include "mdacout_internal/little_endian.h"

namespace sidedrv {

const DacoutSrvProps kDacoutSrvPropsTemplate = {"wavegensrvdlg", 32, 24u, 1u, 4000u, 200000u, 5000u, 0u};

std::unique_ptr<DacoutCfg> ReadDacoutCfg(const InitRecord* records, std::int32_t count) {
  auto cfg = std::make_unique<DacoutCfg>();
  const char* dlgtype = nullptr;
  FindDlgType(&dlgtype, records, count);
  // A longer name is cut to what the field holds, which is shorter than the
  // value field it comes from, so the copy never reads beyond that either.
  static_assert(sizeof(DacoutCfg::dlgtype) <= kInitValueSize);
  if (dlgtype != nullptr) CopyText(cfg->dlgtype, sizeof cfg->dlgtype, dlgtype);
  FindInitInts(cfg.get(), kDacoutSettings, records, count);
  return cfg;
}

void FillDacoutSrvProps(DacoutSrvProps* props, const std::uint8_t* count, const std::uint8_t* converter,
                        const std::uint8_t* fifo, const DacoutCfg* cfg) {
  *props = kDacoutSrvPropsTemplate;
  if (ReadU16LE(count) == IDTAG_DACCOUNT) {
    props->daccnt = count[9];
    props->dacfifosize = 0;
    if (ReadU16LE(converter) == IDTAG_CONVERTER) {
      props->bits = converter[6];
      props->encoding = converter[7];
      props->minrate = ReadU32LE(converter + 8);
      props->maxrate = ReadU32LE(converter + 12);
      props->outrange = ReadU16LE(converter + 16);
      if (ReadU16LE(fifo) == IDTAG_FIFO) props->dacfifosize = FifoSizeFromRecord(fifo[6], fifo[7]);
    }
  }
  if (cfg == nullptr) return;
  // The name field holds 63 characters; a longer configured name is cut.
  if (cfg->dlgtype[0] != '\0') {
    // Cleared first, so that no tail of the template's name stays behind a shorter configured one.
    std::memset(props->dlgtype, 0, sizeof props->dlgtype);
    CopyText(props->dlgtype, sizeof props->dlgtype, cfg->dlgtype);
  }
  // -1 means not configured and is tested before the mask, so a configured 255 still counts, while
  // 256 becomes 0.
  if (cfg->daccnt != -1) props->daccnt = static_cast<std::uint8_t>(cfg->daccnt & 0xFF);
  props->bits = Override(cfg->bits, props->bits);
  props->encoding = Override(cfg->encoding, props->encoding);
  props->minrate = Override(cfg->minrate, props->minrate);
  props->maxrate = Override(cfg->maxrate, props->maxrate);
  props->outrange = Override(cfg->outrange, props->outrange);
  props->dacfifosize = Override(cfg->dacfifosize, props->dacfifosize);
}

void BuildDacoutSrvRecord(const DacoutSrvProps& props, const SubModuleProps& subProps, std::uint8_t* record) {
  WriteU32LE(record + DACREC_BITS, props.bits);
  WriteU32LE(record + DACREC_ENCODING, props.encoding);
  WriteU32LE(record + DACREC_MINRATE, props.minrate);
  WriteU32LE(record + DACREC_MAXRATE, props.maxrate);
  // The record has 16 bits for this value, so 70000 would be stored as 4464.
  WriteU16LE(record + DACREC_OUTRANGE, static_cast<std::uint16_t>(props.outrange & 0xFFFFu));
  // Zero makes the next GetCaps that finds both blocks run FirstUseReset, which sets it to 1.
  WriteU32LE(record + DACREC_INITDONE, 0);
  // A size of 0 tells FirstUseReset to measure the FIFO and store the size here.
  WriteU32LE(record + DACREC_FIFOSIZE, props.dacfifosize);
  WriteU32LE(record + DACREC_DACCNT, props.daccnt);
  WriteU32LE(record + DACREC_EXTCLK, subProps.extclk);
}

}  // namespace sidedrv
