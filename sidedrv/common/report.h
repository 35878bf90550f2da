// sidedrv/common/report.h - handing a status to the driver shell.
#ifndef SIDEDRV_COMMON_REPORT_H
#define SIDEDRV_COMMON_REPORT_H

#include "common/status.h"

namespace sidedrv {

class CModule;

// ReportStatus prints `text` through the shell with the status's severity as
// level and `source` as source, after recording a failure status on `module`
// (if not null) through SetError. Returns `status` unchanged.
StatusCode ReportStatus(CModule* module, StatusCode status, const char* source, const char* text);

}  // namespace sidedrv

#endif  // SIDEDRV_COMMON_REPORT_H
