// Named shared memory backed by the paging file: CreateFileMappingA,
// MapViewOfFile, UnmapViewOfFile.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "mdacout_internal/win32/system_name.h"
#include "platform/kernel.h"

namespace sidedrv::platform {

MappingResult CreateNamedMapping(const char* name, std::uint32_t size) {
  MappingResult result;
  char systemName[win32::kSystemNameSize];
  if (!win32::SystemName(name, systemName)) {
    result.failure = {"name", ERROR_INVALID_NAME};
    return result;
  }
  // The system zero-fills a new mapping. An existing one is opened as it is,
  // whatever its size; GetLastError must be read before any other call.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(size), systemName);
  const DWORD error = GetLastError();
  result.handle = mapping;
  result.alreadyExisted = mapping != nullptr && error == ERROR_ALREADY_EXISTS;
  if (mapping == nullptr) result.failure = {"create", static_cast<int>(error)};
  return result;
}

void* MapWholeView(KernelHandle mapping, KernelFailure* failure) {
  void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
  if (view == nullptr && failure != nullptr) {
    *failure = {"map", static_cast<int>(mapping != nullptr ? GetLastError() : ERROR_INVALID_HANDLE)};
  }
  return view;
}

bool UnmapView(void* view) {
  if (view == nullptr) return false;
  return UnmapViewOfFile(view) != FALSE;
}

}  // namespace sidedrv::platform
