// tools/sample_formats.h - the sample formats `dacout play` reads, from a
// file or from standard input ("-"):
//
//   text  one signed integer per line ('#' comments)
//   csv   one row per line, fields split by ',' (or ';' or tabs); --column N
//         (from 1) picks the field; a first row that is not a number there is
//         taken for a header
//   raw   bytes: as they are (the default), or --word 8|16|24|32 bits per
//         sample, --endian little|big, --offset-binary (0 stands for the most
//         negative value) decoded into samples
//   wav   PCM of 8, 16, 24 or 32 bits, mono or the channel --channel N; a
//         file whose data is shorter than its header says is refused
//         (--truncated plays what is there, with a warning)
//
// Without --format the format follows the file's extension, in any case:
// .txt, .csv, .wav, and .raw / .bin / .pcm; any other name (and "-") needs
// --format. Every sample is then packed into one FIFO word of the board,
// and a sample out of range for the word is an error that names its line
// (text, csv) or its index (raw, wav).
#ifndef TOOLS_SAMPLE_FORMATS_H
#define TOOLS_SAMPLE_FORMATS_H

#include <cstdint>
#include <string>

#include "tools/outcome.h"
#include "tools/samples.h"

namespace dacout {

enum class SampleFormat { Text, Csv, Raw, Wav };

struct SampleOptions {
  std::string format;         // "", "text", "csv", "raw" or "wav"
  std::uint32_t word = 0;     // raw: bits per sample; 0: the bytes as they are
  std::string endian;         // raw: "", "little" or "big"
  bool offsetBinary = false;  // raw
  std::uint32_t column = 0;   // csv: 0 means 1
  std::uint32_t channel = 0;  // wav: 0 means the only one
  bool truncated = false;     // wav: play data shorter than the header says
};

// ChooseFormat: the format that `options` and the name `path` say, or
// (Usage) why not: an unknown extension or format, or options that do not
// belong to the format.
Expected<SampleFormat> ChooseFormat(const std::string& path, const SampleOptions& options);

// WavSupported: whether this build reads WAV files.
bool WavSupported();

// ReadSamples: the samples of `path` in `format`. Raw bytes without --word
// are only checked here (they are streamed when played; file->text false);
// everything else is read whole into file->values, each with its line
// (file->lines) or, for raw and wav, its index counted from 0
// (file->lines empty). Else (Input) "path[:line]: what".
Expected<SampleFile> ReadSamples(const std::string& path, SampleFormat format, const SampleOptions& options);

// DecodeSamples: ReadSamples for a file already in memory (`bytes`), named
// `origin` in errors; raw bytes without a word size are not samples to
// decode here (Input).
Expected<SampleFile> DecodeSamples(const std::string& bytes, const std::string& origin, SampleFormat format,
                                   const SampleOptions& options);

}  // namespace dacout

#endif  // TOOLS_SAMPLE_FORMATS_H
