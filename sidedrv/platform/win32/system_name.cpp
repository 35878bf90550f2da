#include "mdacout_internal/win32/system_name.h"

#include "mdacout_internal/object_name.h"

namespace sidedrv::platform::win32 {

bool SystemName(const char* name, char (&out)[kSystemNameSize]) {
  if (name == nullptr || name[0] == '\0') return false;
  return EscapeObjectName(name, out, sizeof out);
}

}  // namespace sidedrv::platform::win32
