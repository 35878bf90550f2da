// sidedrv/mdacout/reg_sequence.h - the one request record of a command.
//
// A command builds one RegRequest and reuses it from step to step; each
// step sets only the fields it names, so `Value()` after a read is what the
// base module answered, and after a failed read whatever the record held
// before. Every step is made whatever the base module answered to the
// earlier ones, so that the requests the board sees are the same; the
// sequence only remembers the first request that failed, and Result()
// turns that into the command's status.
#ifndef SIDEDRV_MDACOUT_REG_SEQUENCE_H
#define SIDEDRV_MDACOUT_REG_SEQUENCE_H

#include <cstdint>

#include "common/module.h"
#include "platform/kernel.h"

namespace sidedrv {

class RegSequence {
 public:
  RegSequence(CModule* module, std::int32_t serviceIndex, std::int32_t block) : module_(module) {
    request_.serviceIndex = serviceIndex;
    request_.block = block;
  }

  // On: the next steps address `block`.
  RegSequence& On(std::int32_t block) {
    request_.block = block;
    return *this;
  }
  std::uint32_t Value() const { return request_.value; }

  // Read: indirect register `reg` of the current block; answers Value().
  std::uint32_t Read(std::uint32_t reg) { return Issue(REG_READ_INDIRECT, reg); }
  // ReadDirect: direct register `reg` of the current block.
  std::uint32_t ReadDirect(std::uint32_t reg) { return Issue(REG_READ_DIRECT, reg); }
  // Write: indirect register `reg` := value (kept in the record).
  void Write(std::uint32_t reg, std::uint32_t value) {
    request_.value = value;
    Issue(REG_WRITE_INDIRECT, reg);
  }
  // WriteBlock: a block write of `size` units at `buffer` to direct `reg`.
  void WriteBlock(std::uint32_t reg, const void* buffer, std::uint32_t size) {
    request_.buffer = buffer;
    request_.size = size;
    Issue(REG_WRITE_BLOCK, reg);
  }
  // Pause: the 1 ms pause between writes that the hardware needs.
  static void Pause() { platform::PauseOneMillisecond(); }

  // AllAnswered: every request so far was answered with 0. A reading
  // command writes its outputs only then.
  bool AllAnswered() const { return firstFailure_.answer == 0; }

  // Result: `status` if every request was answered with 0. Otherwise
  // ERR_BASE_REQUEST_FAILED, after reporting the first failed request
  // (operation, block, register, answer) through the shell and recording
  // the status as the module's last error. A sequence whose answers do not
  // matter (the first-use reset) simply never asks.
  [[nodiscard]] StatusCode Result(StatusCode status = SIDE_OK) const {
    if (AllAnswered()) return status;
    return ReportFailure();
  }

 private:
  struct Failure {
    std::uint32_t op = 0;
    std::int32_t block = 0;
    std::uint32_t reg = 0;
    StatusCode answer = 0;
  };

  std::uint32_t Issue(std::uint32_t op, std::uint32_t reg) {
    request_.reg = reg;
    const StatusCode answer = module_->CallBase(op, &request_);
    if (answer != 0 && AllAnswered()) firstFailure_ = {op, request_.block, reg, answer};
    return request_.value;
  }
  StatusCode ReportFailure() const;

  CModule* module_;
  RegRequest request_{};
  Failure firstFailure_;
};

// Bit helpers: `value` with the bits of `mask` replaced by `bits`.
constexpr std::uint32_t WithField(std::uint32_t value, std::uint32_t mask, std::uint32_t bits) {
  return (value & ~mask) | (bits & mask);
}

}  // namespace sidedrv

#endif  // SIDEDRV_MDACOUT_REG_SEQUENCE_H
