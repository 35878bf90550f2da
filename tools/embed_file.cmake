# Turns a file into a C++ source with its bytes, so that a program carries
# the file with it:
#
#   cmake -DINPUT=file -DOUTPUT=out.cpp -DNAMESPACE=ns -DSYMBOL=kName
#         -DORIGIN=text -P embed_file.cmake
#
# The source defines `const std::uint8_t SYMBOL[]`, `SYMBOL##Size` and
# `SYMBOL##Origin` (ORIGIN, the file's name for messages).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT}: empty")
endif()
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${ORIGIN} by tools/embed_file.cmake; do not edit.
#include <cstddef>
#include <cstdint>

namespace ${NAMESPACE} {

extern const std::uint8_t ${SYMBOL}[] = {
    ${bytes}
};
extern const std::size_t ${SYMBOL}Size = ${size};
extern const char ${SYMBOL}Origin[] = \"${ORIGIN}\";

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
