// docs/generator/layouts.h - the argument blocks of the commands as field
// lists, with their offsets on 32-bit and on 64-bit targets.
//
// Every field has a kind (a 32-bit word, a pointer, a byte array); the
// offsets for either pointer width follow from natural alignment. The field
// lists are taken from the public header with offsetof, so that
// CheckAgainstCompiler() can hold the computed offsets for this build's
// pointer width against what the compiler laid out: a list that drifted from
// the header stops the generation.
#ifndef DOCS_GENERATOR_LAYOUTS_H
#define DOCS_GENERATOR_LAYOUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace reference {

enum class FieldKind { Word, SignedWord, Pointer, Text, Bytes };

struct Field {
  std::string name;
  FieldKind kind = FieldKind::Word;
  std::size_t count = 1;           // bytes of a text or byte array
  std::size_t compiledOffset = 0;  // offsetof in this build
  std::string meaning;
};

struct Layout {
  std::string type;  // the C type of the block, or a description of the words
  std::size_t compiledSize = 0;
  std::vector<Field> fields;
};

struct PlacedField {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Offsets and sizes of the fields, and the block's size, where pointers are
// `pointerSize` bytes wide and every field is naturally aligned.
std::vector<PlacedField> Place(const Layout& layout, std::size_t pointerSize, std::size_t* blockSize);

// Empty when the placement for this build's pointer width agrees with the
// compiler for every field and for the size; else a line saying where not.
std::string CheckAgainstCompiler(const Layout& layout);

// The C type of a field, as the header declares it ("uint32_t", "void*",
// "char[32]", "uint8_t[12]").
std::string FieldType(const Field& field);

}  // namespace reference

#endif  // DOCS_GENERATOR_LAYOUTS_H
