// mdacout_internal/win32/system_name.h - the name a named object gets on
// Windows.
//
// The driver's names ("mutex_DAC0_5", "fm_DAC0_5") go to the system without a
// namespace prefix, so the objects live in the session's own namespace. A
// '\' in a service name would let the name pick another namespace
// ("Global\x") or fail outright, so every name passes EscapeObjectName first.
#ifndef MDACOUT_INTERNAL_WIN32_SYSTEM_NAME_H
#define MDACOUT_INTERNAL_WIN32_SYSTEM_NAME_H

#include <cstddef>

namespace sidedrv::platform::win32 {

// The longest object name the system takes (MAX_PATH, NUL included).
constexpr std::size_t kSystemNameSize = 260;

// SystemName writes the escaped `name` into `out`. Answers false for a null
// name, an empty one, or one whose escaped form does not fit: such a name
// never reaches the system (an empty name would make an unnamed object that
// no other process could share).
bool SystemName(const char* name, char (&out)[kSystemNameSize]);

}  // namespace sidedrv::platform::win32

#endif  // MDACOUT_INTERNAL_WIN32_SYSTEM_NAME_H
