// The report of a command whose register request the base module failed.
#include "mdacout/reg_sequence.h"

#include <cstdio>

#include "common/report.h"

namespace sidedrv {
namespace {

constexpr char kReportSource[] = "MEZSRV";

const char* OperationName(std::uint32_t op) {
  switch (op) {
    case REG_READ_DIRECT: return "REG_READ_DIRECT";
    case REG_READ_INDIRECT: return "REG_READ_INDIRECT";
    case REG_WRITE_BLOCK: return "REG_WRITE_BLOCK";
    case REG_WRITE_INDIRECT: return "REG_WRITE_INDIRECT";
    // Any other operation still gets printable words, so the %s in ReportFailure is never handed a
    // null pointer.
    default: return "register request";
  }
}

}  // namespace

// Result() calls this only after a nonzero answer, so firstFailure_ is filled. Issue keeps the
// first failure, so later ones do not show in the text.
StatusCode RegSequence::ReportFailure() const {
  char text[160];
  // A longer message is cut to 159 characters and its NUL.
  std::snprintf(text, sizeof text,
                "<SIDE_CMD_SERVICE> the base module failed %s of block %d, register 0x%X (answer "
                "0x%08X); the command made its other requests",
                OperationName(firstFailure_.op), static_cast<int>(firstFailure_.block),
                static_cast<unsigned>(firstFailure_.reg), static_cast<unsigned>(firstFailure_.answer));
  return ReportStatus(module_, ERR_BASE_REQUEST_FAILED, kReportSource, text);
}

}  // namespace sidedrv
