/*
 * Rewrites an object name as printable ASCII without slashes, turning other bytes, and '%' itself,
 * into '%' and two hex digits.
 */
#include "mdacout_internal/object_name.h"

namespace sidedrv::platform {

bool EscapeObjectName(const char* name, char* out, std::size_t outSize) {
  static const char kHex[] = "0123456789ABCDEF";
  if (out == nullptr || outSize == 0) return false;
  std::size_t used = 0;
  for (const char* p = name; p != nullptr && *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const bool plain = c >= 0x20 && c <= 0x7E && c != '/' && c != '\\' && c != '%';
    const std::size_t need = plain ? 1 : 3;
    // The 1 reserves the NUL: "a/b" becomes "a%2Fb" and needs outSize 6. A name that does not fit
    // leaves out empty, never cut.
    if (used + need + 1 > outSize) {
      out[0] = '\0';
      return false;
    }
    if (plain) {
      out[used++] = static_cast<char>(c);
    } else {
      out[used++] = '%';
      out[used++] = kHex[c >> 4];
      out[used++] = kHex[c & 0xF];
    }
  }
  out[used] = '\0';
  return true;
}

}  // namespace sidedrv::platform
