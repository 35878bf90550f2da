// The named objects seen from outside their holders, on Windows: an object
// there ends with its last holder, so none is ever left over, and the
// system keeps no list of them for a program to walk. Only reading a live
// mapping is possible.
#include "mdacout_internal/object_holders.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "mdacout_internal/win32/system_name.h"

namespace sidedrv::platform {

bool ListingSupported() { return false; }

std::vector<ObjectListing> ListObjects(const std::vector<std::string>&) { return {}; }

Holders QueryHolders(const std::string& name, std::string* reason) {
  char systemName[win32::kSystemNameSize];
  if (!win32::SystemName(name.c_str(), systemName)) {
    *reason = "not a name of a named object";
    return Holders::Unknown;
  }
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, systemName);
  if (mapping == nullptr) return Holders::Absent;
  CloseHandle(mapping);
  return Holders::Held;  // it exists, so some process holds it
}

Holders RemoveIfFree(const std::string& name, std::string* reason) { return QueryHolders(name, reason); }

bool ReadObject(const std::string& name, void* out, std::size_t size, std::size_t* got, std::string* reason) {
  *got = 0;
  char systemName[win32::kSystemNameSize];
  if (!win32::SystemName(name.c_str(), systemName)) {
    *reason = "not a name of a named object";
    return false;
  }
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, systemName);
  if (mapping == nullptr) {
    *reason = "no such mapping (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    *reason = "cannot map it (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(mapping);
    return false;
  }
  MEMORY_BASIC_INFORMATION region{};
  std::size_t available = size;
  if (VirtualQuery(view, &region, sizeof region) != 0)
    available = std::min(size, static_cast<std::size_t>(region.RegionSize));
  std::memcpy(out, view, available);
  *got = available;
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return true;
}

}  // namespace sidedrv::platform
