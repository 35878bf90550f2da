// Why a named object failed, in the system's words: the text of errno and
// its symbolic name, which users look up ("No space left on device
// (ENOSPC)").
#include <cstdio>
#include <cstring>

#include "../kernel.h"

namespace sidedrv::platform {

void DescribeKernelFailure(const KernelFailure& failure, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  if (failure.code == 0) return;
  // Both answer static text (or null for an unknown number): no buffer of
  // ours, safe on any thread.
  const char* text = strerrordesc_np(failure.code);
  const char* name = strerrorname_np(failure.code);
  if (text != nullptr && name != nullptr) {
    std::snprintf(out, outSize, "%s (%s)", text, name);
  } else {
    std::snprintf(out, outSize, "error %d", failure.code);
  }
}

}  // namespace sidedrv::platform
