// Why a named object failed, in the system's words: the text of errno and
// its symbolic name, which users look up ("No space left on device
// (ENOSPC)").
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"

namespace sidedrv::platform {

void DescribeKernelFailure(const KernelFailure& failure, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  char system[96] = "";
  if (failure.code != 0) {
    // Both answer static text (or null for an unknown number): no buffer
    // of ours, safe on any thread.
    const char* text = strerrordesc_np(failure.code);
    const char* name = strerrorname_np(failure.code);
    if (text != nullptr && name != nullptr) {
      std::snprintf(system, sizeof system, "%s (%s)", text, name);
    } else {
      std::snprintf(system, sizeof system, "error %d", failure.code);
    }
  }
  const char* detail = failure.detail != nullptr ? failure.detail : "";
  std::snprintf(out, outSize, "%s%s%s", detail, detail[0] != '\0' && system[0] != '\0' ? ": " : "", system);
}

}  // namespace sidedrv::platform
