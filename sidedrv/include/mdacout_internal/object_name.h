// mdacout_internal/object_name.h - making a named object's name safe.
//
// Service names come from the base module, so they are outside input. A name
// must never reach an object outside the driver's own namespace: on POSIX a
// '/' would name a path, on Windows a '\' a kernel namespace ("Global\...").
// EscapeObjectName keeps every other printable character as it is and writes
// '/', '\\', control characters, bytes above 0x7E and the escape character
// '%' itself as "%XX" (two upper-case hex digits), so that two different
// names never escape to the same text.
#ifndef MDACOUT_INTERNAL_OBJECT_NAME_H
#define MDACOUT_INTERNAL_OBJECT_NAME_H

#include <cstddef>

namespace sidedrv::platform {

// EscapeObjectName writes the escaped `name` with a NUL into `out` of
// `outSize` bytes. Answers false (and writes an empty text when it can) if
// the result does not fit.
bool EscapeObjectName(const char* name, char* out, std::size_t outSize);

}  // namespace sidedrv::platform

#endif  // MDACOUT_INTERNAL_OBJECT_NAME_H
