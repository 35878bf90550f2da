/*
 * Turns a Python sequence or numpy array into the bytes of the board's signed FIFO words.
 * PackSampleArray checks the arguments, brings the input to a contiguous one-dimensional array in
 * native byte order and picks the Pack instance for its element type. Pack checks every sample
 * before it fills in the result, then either points at the array's own memory or stores converted
 * words in a buffer the result owns. The scans and conversion run without the GIL, so a bad sample
 * is noted as text and raised once the GIL is back.
 */
#include "python/sample_arrays.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace py = pybind11;

namespace mdacout_py {
namespace {

// The first index whose value lies outside the signed word of `wordBits`,
// or `count`; no walk at all when every value of T fits the word. The
// comparisons are made in T's own type.
template <typename T>
std::size_t FirstOutsideWord(const T* values, std::size_t count, std::uint32_t wordBits) {
  // 64 bits are a case apart because shifting a signed 1 by 63 would not give a usable positive
  // value. For 16 bits this is 32768 - 1 = 32767.
  const std::int64_t wordMax =
      wordBits == 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (wordBits - 1)) - 1;
  if constexpr (std::is_signed_v<T>) {
    // For int16 samples on 16-bit words 32767 <= 32767 holds and nothing is walked. Past this line
    // wordMax is below T's maximum, so both casts keep their value.
    if (std::numeric_limits<T>::max() <= wordMax) return count;
    const auto high = static_cast<T>(wordMax);
    const auto low = static_cast<T>(-wordMax - 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (values[i] < low || values[i] > high) return i;
    }
  } else {
    // Unsigned samples need only the upper bound: uint8 always fits 16 bits, while a uint16 sample
    // of 40000 is above 32767 and its index is returned.
    if (std::numeric_limits<T>::max() <= static_cast<std::uint64_t>(wordMax)) return count;
    const auto high = static_cast<T>(wordMax);
    for (std::size_t i = 0; i < count; ++i) {
      if (values[i] > high) return i;
    }
  }
  return count;
}

// The first index whose value is not in [-1, 1] (NaN is not), or `count`.
template <typename T>
std::size_t FirstOutsideUnit(const T* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Written as a negated "inside" test because every comparison with NaN is false; testing for
    // "outside" would let NaN through.
    if (!(values[i] >= T{-1} && values[i] <= T{1})) return i;
  }
  return count;
}

// Writes each value as wordBytes bytes, lowest byte first, relying on Pack's checks that it fits:
// -2 in a 16-bit word becomes FE FF.
template <typename T>
void StoreWords(const T* values, std::size_t count, std::size_t wordBytes, double scale, bool isFloat,
                std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t word = 0;
    if (isFloat) {
      // The same product and rounding as in Pack's range check, so the word checked is the word
      // stored; change both together. Halves round away from zero: 0.5 * 32767 = 16383.5 gives
      // 16384.
      word = static_cast<std::int64_t>(std::llround(static_cast<double>(values[i]) * scale));
    } else {
      word = static_cast<std::int64_t>(values[i]);
    }
    auto bits = static_cast<std::uint64_t>(word);
    for (std::size_t b = 0; b < wordBytes; ++b) {
      out[i * wordBytes + b] = static_cast<std::uint8_t>(bits & 0xFFu);
      bits >>= 8;
    }
  }
}

// Whole values print without a decimal point or exponent (40000, not 4e+04). Fractions, NaN and
// infinities take the second format.
std::string Shown(long double value) {
  char text[64];
  if (value == std::floor(value) && std::fabs(value) < 1e19L) {
    std::snprintf(text, sizeof text, "%.0Lf", value);
  } else {
    std::snprintf(text, sizeof text, "%.17Lg", value);
  }
  return text;
}

template <typename T>
void Pack(const py::array& array, std::uint32_t wordBits, std::optional<double> scale,
          PackedSamples* packed) {
  constexpr bool isFloat = std::is_floating_point_v<T>;
  const auto* values = static_cast<const T*>(array.data());
  const std::size_t count = static_cast<std::size_t>(array.size());
  const std::size_t wordBytes = wordBits / 8;
  const long double wordMax = wordBits == 64
                                  ? static_cast<long double>(std::numeric_limits<std::int64_t>::max())
                                  : static_cast<long double>((std::int64_t{1} << (wordBits - 1)) - 1);
  const long double wordMin = -wordMax - 1;
  // The default scale is the largest positive word, so on 16 bits 1.0 becomes 32767 and -1.0
  // becomes -32767; -32768 is not reached.
  const double multiplier = scale.value_or(static_cast<double>(wordMax));
  // Filled while the GIL is released and thrown only after the block, since raising a Python
  // exception needs the GIL.
  std::string error;
  {
    py::gil_scoped_release released;
    if constexpr (isFloat) {
      const std::size_t bad = FirstOutsideUnit(values, count);
      if (bad < count) {
        error = "sample " + std::to_string(bad) + ": " + Shown(values[bad]) + " is not in [-1, 1]";
      } else {
        // With a scale of its own a sample may leave the word.
        for (std::size_t i = 0; i < count && error.empty(); ++i) {
          // On 16-bit words with a scale of 40000, a sample of 0.5 gives 20000 and passes, while
          // 0.9 gives 36000 and is refused.
          const long double word = std::llround(static_cast<double>(values[i]) * multiplier);
          if (word < wordMin || word > wordMax) {
            error = "sample " + std::to_string(i) + ": " + Shown(values[i]) + " scaled by " +
                    Shown(multiplier) + " is " + Shown(word) + ", which does not fit the board's " +
                    std::to_string(wordBits) + "-bit FIFO words";
          }
        }
      }
    } else {
      const std::size_t bad = FirstOutsideWord(values, count, wordBits);
      if (bad < count) {
        error = "sample " + std::to_string(bad) + ": " + Shown(static_cast<long double>(values[bad])) +
                " does not fit the board's " + std::to_string(wordBits) + "-bit FIFO words";
      }
    }
    if (error.empty()) {
      // Signed integers of exactly the word's width already have the right layout and are not
      // copied. The data then belongs to the array, which the caller keeps in packed.array.
      // Unsigned samples are copied even at the same width.
      const bool inPlace = !isFloat && std::is_signed_v<T> && sizeof(T) == wordBytes;
      if (inPlace) {
        packed->data = reinterpret_cast<const std::uint8_t*>(values);
      } else {
        // data points into owned from here on, so owned must not be resized afterwards.
        packed->owned.resize(count * wordBytes);
        StoreWords(values, count, wordBytes, multiplier, isFloat, packed->owned.data());
        packed->data = packed->owned.data();
      }
      packed->size = count * wordBytes;
      packed->count = count;
    }
  }
  if (!error.empty()) throw py::value_error(error);
}

}  // namespace

PackedSamples PackSampleArray(const py::handle& samples, std::uint32_t wordBits,
                              std::optional<double> scale) {
  // Has to come before any packing: the shifts by wordBits - 1 and the division into whole bytes
  // depend on these widths.
  if (wordBits != 8 && wordBits != 16 && wordBits != 32 && wordBits != 64) {
    throw py::value_error("the board's FIFO words have " + std::to_string(wordBits) +
                          " bits: samples are packed for 8, 16, 32 or 64");
  }
  if (scale && !(std::isfinite(*scale) && *scale > 0))
    throw py::value_error("scale must be a number above 0");
  py::module_ numpy = py::module_::import("numpy");
  // Any sequence becomes an array, in the byte order and layout of this
  // machine, without a copy when it is one already.
  py::array array = numpy.attr("ascontiguousarray")(samples);
  // ascontiguousarray gives at least one dimension, so a single number arrives as an array of one
  // sample; a two-column array is refused here.
  if (array.ndim() != 1) {
    throw py::value_error("samples must be one-dimensional, not of shape " +
                          py::str(array.attr("shape")).cast<std::string>());
  }
  // Booleans, complex numbers and objects are refused. An empty list becomes a float array, passes
  // with a size of 0 and is left to the caller.
  const char kind = array.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::value_error("samples must be integers, or floats in [-1, 1], not of dtype " +
                          py::str(array.dtype()).cast<std::string>());
  }
  if (kind != 'f' && scale) throw py::value_error("scale= is for float samples");
  // ascontiguousarray keeps a foreign byte order, and Pack reads the memory as native T, so such
  // an array is converted first.
  if (!array.dtype().attr("isnative").cast<bool>())
    array = array.attr("astype")(array.dtype().attr("newbyteorder")("="));
  PackedSamples packed;
  // Set after the conversion above, so that the reference kept is to the very array whose memory
  // packed.data may point into.
  packed.array = array;
  const auto size = array.dtype().itemsize();
  if (kind == 'f') {
    // Other float widths, such as float16, go through a temporary float64 array. That is sound
    // because Pack copies floats into owned and keeps no pointer to the temporary.
    if (size == 4)
      Pack<float>(array, wordBits, scale, &packed);
    else if (size == 8)
      Pack<double>(array, wordBits, scale, &packed);
    else
      Pack<double>(array.attr("astype")("float64"), wordBits, scale, &packed);
  } else if (kind == 'i') {
    if (size == 1)
      Pack<std::int8_t>(array, wordBits, scale, &packed);
    else if (size == 2)
      Pack<std::int16_t>(array, wordBits, scale, &packed);
    else if (size == 4)
      Pack<std::int32_t>(array, wordBits, scale, &packed);
    else
      Pack<std::int64_t>(array, wordBits, scale, &packed);
  } else {
    if (size == 1)
      Pack<std::uint8_t>(array, wordBits, scale, &packed);
    else if (size == 2)
      Pack<std::uint16_t>(array, wordBits, scale, &packed);
    else if (size == 4)
      Pack<std::uint32_t>(array, wordBits, scale, &packed);
    else
      Pack<std::uint64_t>(array, wordBits, scale, &packed);
  }
  return packed;
}

}  // namespace mdacout_py
