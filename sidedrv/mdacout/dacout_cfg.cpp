#include "dacout_cfg.h"

#include <cstring>

#include "common/id_data.h"
#include "common/module.h"
#include "common/service.h"
#include "mdacout/side.h"

namespace sidedrv {
namespace {

void WriteU16LE(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// CopyField copies a value text into `out` of `size` bytes: at most size-1
// characters, never beyond the 260-byte value field, always NUL-terminated.
void CopyField(char* out, std::size_t size, const char* value) {
  std::size_t length = 0;
  while (length + 1 < size && length < kInitValueSize && value[length] != '\0') ++length;
  std::memcpy(out, value, length);
  out[length] = '\0';
}

}  // namespace

const DacoutSrvProps kDacoutSrvPropsTemplate = {
    "wavegensrvdlg", 32, 24u, 1u, 4000u, 200000u, 5000u, 0u};

std::unique_ptr<DacoutCfg> ReadDacoutCfg(const InitRecord* records, std::int32_t count) {
  auto cfg = std::make_unique<DacoutCfg>();
  const char* dlgtype = nullptr;
  FindDlgType(&dlgtype, records, count);
  // A longer name is cut to what the field holds.
  if (dlgtype != nullptr) CopyField(cfg->dlgtype, sizeof cfg->dlgtype, dlgtype);
  FindInitInt("daccnt", &cfg->daccnt, records, count);
  FindInitInt("bits", &cfg->bits, records, count);
  FindInitInt("encoding", &cfg->encoding, records, count);
  FindInitInt("minrate", &cfg->minrate, records, count);
  FindInitInt("maxrate", &cfg->maxrate, records, count);
  FindInitInt("outrange", &cfg->outrange, records, count);
  FindInitInt("dacfifosize", &cfg->dacfifosize, records, count);
  FindInitInt("pulsetimeout", &cfg->pulsetimeout, records, count);
  return cfg;
}

std::uint32_t FifoSizeFromRecord(std::uint8_t depthExponent, std::uint8_t widthCode) {
  // 2^a words times 2^(b+2) / 8 bytes per word, in 32-bit arithmetic: b = 0
  // gives 0, and so does b >= 30, where 2^(b+2) wraps to 0; otherwise the
  // size is 2^(a + b - 1) bytes.
  if (widthCode == 0 || widthCode >= 30) return 0;
  const unsigned exponent = unsigned{depthExponent} + unsigned{widthCode} - 1u;
  return exponent >= 31 ? 0 : std::uint32_t{1} << exponent;
}

void FillDacoutSrvProps(DacoutSrvProps* props, const std::uint8_t* count,
                        const std::uint8_t* converter, const std::uint8_t* fifo,
                        const DacoutCfg* cfg) {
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
    std::memset(props->dlgtype, 0, sizeof props->dlgtype);
    CopyText(props->dlgtype, sizeof props->dlgtype, cfg->dlgtype);
  }
  if (cfg->daccnt != -1) props->daccnt = static_cast<std::uint8_t>(cfg->daccnt & 0xFF);
  props->bits = Override(cfg->bits, props->bits);
  props->encoding = Override(cfg->encoding, props->encoding);
  props->minrate = Override(cfg->minrate, props->minrate);
  props->maxrate = Override(cfg->maxrate, props->maxrate);
  props->outrange = Override(cfg->outrange, props->outrange);
  props->dacfifosize = Override(cfg->dacfifosize, props->dacfifosize);
}

void BuildDacoutSrvRecord(const DacoutSrvProps& props, const SubModuleProps& subProps,
                          std::uint8_t* record) {
  WriteWordLE(record + DACREC_BITS, props.bits);
  WriteWordLE(record + DACREC_ENCODING, props.encoding);
  WriteWordLE(record + DACREC_MINRATE, props.minrate);
  WriteWordLE(record + DACREC_MAXRATE, props.maxrate);
  WriteU16LE(record + DACREC_OUTRANGE, static_cast<std::uint16_t>(props.outrange & 0xFFFFu));
  WriteWordLE(record + DACREC_INITDONE, 0);
  WriteWordLE(record + DACREC_FIFOSIZE, props.dacfifosize);
  WriteWordLE(record + DACREC_DACCNT, props.daccnt);
  WriteWordLE(record + DACREC_EXTCLK, subProps.extclk);
}

}  // namespace sidedrv
