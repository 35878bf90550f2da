// python/sample_arrays.h - samples from Python (a numpy array or any
// sequence) as the bytes the FIFO takes: little-endian signed words of the
// FIFO's width, each sample checked against the word.
//
// Integer samples of any width must fit the signed word; float samples
// must lie in [-1, 1] and are multiplied by `scale` (default: the word's
// full scale, 2^(bits-1) - 1) and rounded to the nearest word. The first
// sample that does not fit, or a value that is no sample (NaN, an array of
// strings, more than one dimension), is a ValueError that names its index.
// An array that is already the words (int32 samples for 32-bit words,
// contiguous, little-endian) is used in place, not copied.
#ifndef PYTHON_SAMPLE_ARRAYS_H
#define PYTHON_SAMPLE_ARRAYS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <pybind11/numpy.h>

namespace mdacout_py {

struct PackedSamples {
  pybind11::array array;            // holds the caller's data while it is used
  std::vector<std::uint8_t> owned;  // the converted words, when not in place
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;   // bytes
  std::size_t count = 0;  // samples
};

// PackSampleArray: `samples` as words of `wordBits` (8, 16, 32 or 64).
// Throws ValueError or TypeError as said above. Needs the GIL (and releases
// it while it checks and converts).
PackedSamples PackSampleArray(const pybind11::handle& samples, std::uint32_t wordBits,
                              std::optional<double> scale);

}  // namespace mdacout_py

#endif  // PYTHON_SAMPLE_ARRAYS_H
