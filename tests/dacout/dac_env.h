// tests/dacout/dac_env.h - a DAC module on a board whose main and DAC
// blocks sit at numbers other than the board's defaults, started as a base
// module starts it: created, attached, its service named, its availability
// queried once.
#ifndef TESTS_DACOUT_DAC_ENV_H
#define TESTS_DACOUT_DAC_ENV_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/driver_env.h"
#include "trace_rows.h"

namespace dactest {

inline constexpr std::int32_t kMain = 6;
inline constexpr std::int32_t kDac = 9;
inline constexpr std::uint32_t kPid = 0x2A;
inline constexpr std::uint32_t kFifoWidthBits = 32;
inline constexpr std::uint32_t kFifoDepth = 128;

// BoardAt: the board configuration with the main and DAC blocks at `main`
// and `dac` (-1: not fitted) and pid kPid.
emu::BoardConfig BoardAt(std::int32_t main = kMain, std::int32_t dac = kDac);

// NamedModule: a module created from `records` on a board of `config`,
// attached and its service named; its availability not yet queried, so the
// service knows no block yet. The trace is cleared.
std::unique_ptr<testsupport::AttachedModule> NamedModule(const std::vector<InitRecord>& records = {},
                                                         const emu::BoardConfig& config = BoardAt());

// StartedModule: a module created from `records` on a board of `config`,
// attached, its service named, availability queried (so the service knows
// its blocks and the first-use reset is done), and the trace cleared.
std::unique_ptr<testsupport::AttachedModule> StartedModule(const std::vector<InitRecord>& records = {},
                                                           const emu::BoardConfig& config = BoardAt());

// IdReads: the identifier reads of one block search that stops at block
// `last`, answered with what the board holds.
std::vector<Row> IdReads(const emu::Board& board, std::int32_t last);

// FirstUseWrites: the 35 writes of the first-use reset.
std::vector<Row> FirstUseWrites(std::int32_t main, std::int32_t dac);

// ArgBlock: an argument block of eight words; words not given hold
// kUntouched, so that a test sees every word a command writes.
inline constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;
using ArgWords = std::array<std::uint32_t, 8>;
ArgWords ArgBlock(const std::vector<std::uint32_t>& leading = {});

// SharedWord: the 32-bit word at `offset` of the service's shared block, as
// another process would read it.
std::uint32_t SharedWord(const testsupport::AttachedModule& env, std::uint32_t offset);

}  // namespace dactest

#endif  // TESTS_DACOUT_DAC_ENV_H
