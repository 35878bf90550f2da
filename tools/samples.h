// tools/samples.h - sample files for `dacout play`, and the words that
// reached the emulated converter.
//
// A sample file is raw bytes, sent as they are and streamed from the file
// while they are played (at most 1 GiB), or (name ending in ".txt", in any
// case) text: one signed integer per line ('#' comments, blank lines
// ignored; at most 64 MiB, held whole), each packed little-endian into one
// FIFO word of the board.
#ifndef TOOLS_SAMPLES_H
#define TOOLS_SAMPLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/outcome.h"

namespace dacout {

struct SampleFile {
  std::string path;
  bool text = false;
  std::uint64_t rawSize = 0;         // a raw file's size when it was checked
  std::vector<std::int64_t> values;  // a text file's samples
  std::vector<int> lines;            // the line of each value
  std::string warning;               // what the run must say of the file, or ""
};

// WordWidthSupported: whether words of `bits` can be packed and drawn
// (8, 16, 32 or 64).
bool WordWidthSupported(std::uint32_t bits);

// IsTextSampleFile: whether `path` names a text sample file.
bool IsTextSampleFile(const std::string& path);

// The samples of a text sample file `text`; `origin` names it in errors:
// "origin:line: what" (Input).
Expected<SampleFile> ParseSampleText(const std::string& text, const std::string& origin);

// Reads a text sample file, or checks a raw one (a regular file within the
// bound, not empty) that is read again when it is played; else (Input)
// "path[:line]: what".
// With `forceRaw` the file is raw whatever its name.
Expected<SampleFile> LoadSampleFile(const std::string& path, bool forceRaw = false);

// PackSamples: the bytes to send for a text file's values, as little-endian
// words of `wordBits`; else (Input) "path:line: what" for a value that does
// not fit, or a width that cannot be packed (and for a raw file, which is
// streamed instead).
Expected<std::vector<std::uint8_t>> PackSamples(const SampleFile& file, std::uint32_t wordBits);

// DecodeWords: `bytes` as signed little-endian words of `wordBits` (one of
// the supported widths); a partial word at the end is left out.
std::vector<std::int64_t> DecodeWords(const std::vector<std::uint8_t>& bytes, std::uint32_t wordBits);

}  // namespace dacout

#endif  // TOOLS_SAMPLES_H
