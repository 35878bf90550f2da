// fuzz/example_image.h - the identification image the project ships
// (examples/submodule.idimg), for fuzzers that need well-formed data.
#ifndef FUZZ_EXAMPLE_IMAGE_H
#define FUZZ_EXAMPLE_IMAGE_H

#include <cstdint>
#include <vector>

namespace fuzz {

// ExampleImage: the image's bytes, read once; aborts if the file is missing,
// since a fuzzer without it would test less than it claims.
const std::vector<std::uint8_t>& ExampleImage();

}  // namespace fuzz

#endif  // FUZZ_EXAMPLE_IMAGE_H
