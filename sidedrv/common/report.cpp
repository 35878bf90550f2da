#include "common/report.h"

#include "common/module.h"
#include "hwl.h"

namespace sidedrv {

StatusCode ReportStatus(CModule* module, StatusCode status, const char* source, const char* text) {
  if (module != nullptr && IsFailure(status)) module->SetError(status);
  // A success is printed too: the level tells the shell what it is.
  HWLI_print(Severity(status), source, text);
  return status;
}

}  // namespace sidedrv
