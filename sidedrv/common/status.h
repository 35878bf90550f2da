// sidedrv/common/status.h - the status word every operation answers with.
//
// The values themselves are part of the interface and live in the public
// header; this file gives the driver its type and the two tests it needs.
#ifndef SIDEDRV_COMMON_STATUS_H
#define SIDEDRV_COMMON_STATUS_H

#include <cstdint>

#include "mdacout/side.h"

namespace sidedrv {

// StatusCode: bits 31..30 severity, 29..16 source, 15..0 code.
using StatusCode = std::int32_t;

// IsFailure: a status is a failure exactly when it is negative.
constexpr bool IsFailure(StatusCode status) { return status < 0; }

// Severity: 0 success, 1 warning, 3 error.
constexpr std::int32_t Severity(StatusCode status) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(status) >> 30) & 3u);
}

// WithSideSource: the status with its source field set to the side driver's.
constexpr StatusCode WithSideSource(StatusCode status) {
  return static_cast<StatusCode>(static_cast<std::uint32_t>(status) | 0x30000u);
}

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_STATUS_H
