/*
 * Reads the image from a path under MDACOUT_SOURCE_DIR, fixed at compile time, into a
 * function-local static, so later calls return the same vector without opening the file again.
 */
#include "example_image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fuzz {

const std::vector<std::uint8_t>& ExampleImage() {
  static const std::vector<std::uint8_t> image = [] {
    const char* path = MDACOUT_SOURCE_DIR "/examples/submodule.idimg";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", path);
      std::abort();
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return image;
}

}  // namespace fuzz
