// bench/register_file.h - the cheapest base module there is: 16 register
// blocks in plain memory, no trace, no faults, no lock.
//
// The command benchmarks compare the driver against the same register calls
// made directly. The emulator's board records every request in its trace,
// which costs more than the driver itself, so it would hide what the
// driver adds; this register file answers a request in a few nanoseconds
// and leaves the driver's own cost in view. The register state may live in
// memory shared by several processes (the caller places it).
#ifndef BENCH_REGISTER_FILE_H
#define BENCH_REGISTER_FILE_H

#include <cstdint>

#include "mdacout/side.h"

namespace bench {

inline constexpr std::uint32_t kIndirectRegisters = 0x400;
inline constexpr std::uint32_t kDirectRegisters = 16;

struct RegisterFileState {
  std::uint32_t indirect[REG_BLOCK_COUNT][kIndirectRegisters];
  std::uint32_t direct[REG_BLOCK_COUNT][kDirectRegisters];
};

// RegisterFile: a base module object (the shared leading layout first) over
// a register state. Attach with BaseObject() and RegisterFile::BaseEntry.
class RegisterFile {
 public:
  // Places the board in `state` (not owned) and marks the main and DAC
  // blocks with their identifiers.
  RegisterFile(RegisterFileState* state, std::int32_t mainBlock, std::int32_t dacBlock, std::uint32_t pid);

  void* BaseObject() { return &object_; }
  static std::int32_t BaseEntry(void* baseObject, std::uint32_t zero, std::uint32_t op, RegRequest* request);

  std::uint32_t& Indirect(std::int32_t block, std::uint32_t reg);
  // Requests: how many requests the board has answered, so that a benchmark
  // can show that the driver and its baseline make the same calls.
  std::uint64_t Requests() const { return object_.requests; }

 private:
  struct Object {
    SideBaseObject head;
    RegisterFileState* state;
    std::uint64_t requests;
  };
  Object object_{};
};

}  // namespace bench

#endif  // BENCH_REGISTER_FILE_H
