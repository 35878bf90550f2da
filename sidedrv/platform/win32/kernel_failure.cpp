// Why a named object failed, in the system's words: the GetLastError code
// with its name for the codes that creating or mapping shared memory and
// mutexes answers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "platform/kernel.h"

namespace sidedrv::platform {
namespace {

struct KnownError {
  int code;
  const char* text;
};

constexpr KnownError kKnownErrors[] = {
    {ERROR_ACCESS_DENIED, "access denied (ERROR_ACCESS_DENIED)"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory (ERROR_NOT_ENOUGH_MEMORY)"},
    {ERROR_OUTOFMEMORY, "out of memory (ERROR_OUTOFMEMORY)"},
    {ERROR_DISK_FULL, "the disk is full (ERROR_DISK_FULL)"},
    {ERROR_COMMITMENT_LIMIT, "the paging file is too small (ERROR_COMMITMENT_LIMIT)"},
    {ERROR_INVALID_HANDLE, "invalid handle (ERROR_INVALID_HANDLE)"},
    {ERROR_INVALID_NAME, "invalid name (ERROR_INVALID_NAME)"},
    {ERROR_FILENAME_EXCED_RANGE, "name too long (ERROR_FILENAME_EXCED_RANGE)"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open handles (ERROR_TOO_MANY_OPEN_FILES)"},
};

}  // namespace

void DescribeKernelFailure(const KernelFailure& failure, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  char system[96] = "";
  if (failure.code != 0) {
    std::snprintf(system, sizeof system, "Windows error %d", failure.code);
    for (const KnownError& known : kKnownErrors) {
      if (known.code == failure.code) std::snprintf(system, sizeof system, "%s", known.text);
    }
  }
  const char* detail = failure.detail != nullptr ? failure.detail : "";
  std::snprintf(out, outSize, "%s%s%s", detail, detail[0] != '\0' && system[0] != '\0' ? ": " : "", system);
}

}  // namespace sidedrv::platform
