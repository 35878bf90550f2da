// text/number_text.h - numbers as people write them in board files, scripts
// and on the command line: decimal ("512") or hexadecimal ("0x200"), with
// an optional '_' between digits ("0xC00E_0005"). A leading zero does not
// mean octal. The whole text must be the number.
#ifndef TEXT_NUMBER_TEXT_H
#define TEXT_NUMBER_TEXT_H

#include <cstdint>
#include <string_view>

namespace emu {

// ParseUnsigned: the value of `text` if it is a number of at most `max`;
// false for anything else (empty text, other characters, too large).
bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t* value);
// ParseU32: ParseUnsigned bounded to 32 bits.
bool ParseU32(std::string_view text, std::uint32_t* value);
// ParseSigned: as ParseUnsigned with an optional '-' or '+', within
// [min, max].
bool ParseSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t* value);

}  // namespace emu

#endif  // TEXT_NUMBER_TEXT_H
