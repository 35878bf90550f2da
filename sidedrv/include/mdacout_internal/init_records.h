// mdacout_internal/init_records.h - settings taken from initialisation records.
//
// A record is a 32-byte key and a 260-byte value, both text. Keys compare
// whole and ASCII case-insensitively. A record with the key "#begin" opens a
// group and "#end" closes the innermost one; integer lookups skip groups.
// Every integer setting reads -1 when it is not given.
//
// Fields are read only within their 32 and 260 bytes: a key or value that
// is not NUL-terminated inside its field ends where the field ends.
#ifndef MDACOUT_INTERNAL_INIT_RECORDS_H
#define MDACOUT_INTERNAL_INIT_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mdacout/side.h"

namespace sidedrv {

inline constexpr std::size_t kInitKeySize = sizeof(InitRecord::key);
inline constexpr std::size_t kInitValueSize = sizeof(InitRecord::value);

// The keys that open and close a group, and the one text setting.
inline constexpr char kGroupBeginKey[] = "#begin";
inline constexpr char kGroupEndKey[] = "#end";
inline constexpr char kDlgTypeKey[] = "dlgtype";

// SubModuleCfg: the submodule settings, -1 where not given.
struct SubModuleCfg {
  std::int32_t pid = -1;
  std::int32_t mez = -1;
  std::int32_t ver = -1;
  std::int32_t refgen1 = -1;
  std::int32_t refgen2 = -1;
  std::int32_t sysrefgen = -1;
  std::int32_t extclk = -1;
  std::int32_t refpvs = -1;
};

// Override: a configured integer setting replaces `current` unless it reads
// -1 (not given).
constexpr std::uint32_t Override(std::int32_t configured, std::uint32_t current) {
  return configured == -1 ? current : static_cast<std::uint32_t>(configured);
}

// KeyEquals: the record's key equals `key`, whole, ignoring ASCII case.
bool KeyEquals(const InitRecord& record, const char* key);

// ConvertInitInt converts a value text as strtol with base 0 would (blanks,
// sign, "0x" hexadecimal, leading "0" octal, stops at the first non-digit,
// no digits gives 0) into 32 bits, saturating at INT32_MAX / INT32_MIN.
// Reads at most `size` bytes of `text`.
std::int32_t ConvertInitInt(const char* text, std::size_t size);

// FindInitInt stores in *result the value of the first record outside every
// group whose key is `key`; -1 when there is none or its value is empty.
void FindInitInt(const char* key, std::int32_t* result, const InitRecord* records, std::int32_t count);

// An integer key and the member of a settings block that holds its value.
template <typename Cfg>
struct IntSetting {
  const char* key;
  std::int32_t Cfg::*member;
};

// Looks each key of `settings` up as FindInitInt does, in table order, and
// stores its value in its member of *cfg.
template <typename Cfg, std::size_t N>
void FindInitInts(Cfg* cfg, const IntSetting<Cfg> (&settings)[N], const InitRecord* records,
                  std::int32_t count) {
  for (const IntSetting<Cfg>& setting : settings) {
    FindInitInt(setting.key, &(cfg->*setting.member), records, count);
  }
}

// FindDlgType stores in *result the value field of the first record (groups
// included) whose key is "dlgtype"; leaves *result alone when there is none.
void FindDlgType(const char** result, const InitRecord* records, std::int32_t count);

// The submodule's integer keys, in the order they are looked up.
inline constexpr IntSetting<SubModuleCfg> kSubModuleSettings[] = {
    {"mez", &SubModuleCfg::mez},         {"ver", &SubModuleCfg::ver},
    {"pid", &SubModuleCfg::pid},         {"sysrefgen", &SubModuleCfg::sysrefgen},
    {"refgen1", &SubModuleCfg::refgen1}, {"refgen2", &SubModuleCfg::refgen2},
    {"extclk", &SubModuleCfg::extclk},   {"refpvs", &SubModuleCfg::refpvs},
};

// ReadSubModuleCfg: the submodule settings from the records, looked up in the
// order of kSubModuleSettings.
std::unique_ptr<SubModuleCfg> ReadSubModuleCfg(const InitRecord* records, std::int32_t count);

}  // namespace sidedrv

#endif  // MDACOUT_INTERNAL_INIT_RECORDS_H
