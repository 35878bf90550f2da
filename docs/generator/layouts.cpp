/*
 * Computes where an argument block's fields fall for a given pointer width and compares the result
 * with this build's own offsets. Place() walks the fields once with the size and alignment
 * helpers; CheckAgainstCompiler() runs it at this build's pointer width and reports the first
 * difference. FieldType() is separate and names a field's type for display.
 */
#include "layouts.h"

#include <algorithm>

namespace reference {
namespace {

std::size_t SizeOf(const Field& field, std::size_t pointerSize) {
  switch (field.kind) {
    case FieldKind::Word:
    case FieldKind::SignedWord: return 4;
    case FieldKind::Pointer: return pointerSize;
    case FieldKind::Text:
    case FieldKind::Bytes: return field.count;
  }
  return 0;
}

// An array aligns to 1 whatever its length, so a 12-byte array may start at any offset; words and
// pointers align to their own size.
std::size_t AlignOf(const Field& field, std::size_t pointerSize) {
  return field.kind == FieldKind::Bytes || field.kind == FieldKind::Text ? 1 : SizeOf(field, pointerSize);
}

// Rounds up to a multiple of a non-zero alignment: for 5 and 4, (5 + 3) / 4 * 4 = 8, while 8 stays
// 8.
std::size_t RoundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// A word followed by a pointer gives offsets 0 and 4 and size 8 with 4-byte pointers, but 0 and 8
// and size 16 with 8-byte ones. The end is padded to the widest alignment met.
std::vector<PlacedField> Place(const Layout& layout, std::size_t pointerSize, std::size_t* blockSize) {
  std::vector<PlacedField> placed;
  std::size_t at = 0;
  std::size_t alignment = 1;
  for (const Field& field : layout.fields) {
    const std::size_t fieldAlignment = AlignOf(field, pointerSize);
    alignment = std::max(alignment, fieldAlignment);
    at = RoundUp(at, fieldAlignment);
    placed.push_back({at, SizeOf(field, pointerSize)});
    at += SizeOf(field, pointerSize);
  }
  *blockSize = RoundUp(at, alignment);
  return placed;
}

std::string CheckAgainstCompiler(const Layout& layout) {
  std::size_t size = 0;
  const std::vector<PlacedField> placed = Place(layout, sizeof(void*), &size);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].offset != layout.fields[i].compiledOffset) {
      return layout.type + "." + layout.fields[i].name + ": placed at " + std::to_string(placed[i].offset) +
             ", compiled at " + std::to_string(layout.fields[i].compiledOffset);
    }
  }
  if (size != layout.compiledSize) {
    return layout.type + ": placed in " + std::to_string(size) + " bytes, compiled in " +
           std::to_string(layout.compiledSize);
  }
  return "";
}

std::string FieldType(const Field& field) {
  switch (field.kind) {
    case FieldKind::Word: return "uint32_t";
    case FieldKind::SignedWord: return "int32_t";
    case FieldKind::Pointer: return "pointer";
    case FieldKind::Text: return "char[" + std::to_string(field.count) + "]";
    case FieldKind::Bytes: return "uint8_t[" + std::to_string(field.count) + "]";
  }
  return "";
}

}  // namespace reference
