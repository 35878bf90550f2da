/*
 * Loads text or raw sample files and converts between signed samples and the bytes of the board's
 * FIFO words. LoadSampleFile parses a text file whole through ParseSampleText, but only opens and
 * measures a raw one, whose bytes are streamed later. PackSamples turns decoded values into
 * little-endian words and DecodeWords does the reverse, both for the widths WordWidthSupported
 * allows.
 */
#include "tools/samples.h"

#include <cctype>

#include "host/input_file.h"
#include "text/number_text.h"
#include "text/text_lines.h"

namespace dacout {

bool WordWidthSupported(std::uint32_t bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

bool IsTextSampleFile(const std::string& path) {
  // A shorter name would wrap the unsigned start position given to substr.
  if (path.size() < 4) return false;
  std::string suffix = path.substr(path.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".txt";
}

Expected<SampleFile> ParseSampleText(const std::string& text, const std::string& origin) {
  SampleFile loaded;
  loaded.path = origin;
  loaded.text = true;
  for (const host::TextLine& line : host::SplitLines(text, host::Comments::Hash)) {
    std::int64_t value = 0;
    if (!emu::ParseSigned(line.text, INT64_MIN, INT64_MAX, &value)) {
      return Outcome::Input(
          host::At(origin, line.number, "'" + host::Shown(line.text) + "' is not a number"));
    }
    loaded.values.push_back(value);
    loaded.lines.push_back(line.number);
  }
  if (loaded.values.empty()) return Outcome::Input(origin + ": no samples in the file");
  return loaded;
}

Expected<SampleFile> LoadSampleFile(const std::string& path, bool forceRaw) {
  std::string why;
  if (!forceRaw && IsTextSampleFile(path)) {
    std::string text;
    if (!host::ReadInputFile(path, host::InputKind::SampleText, &text, &why)) return Outcome::Input(why);
    return ParseSampleText(text, path);
  }
  // Raw samples are streamed when they are played; here the file is only
  // checked, so that a script fails before its first command.
  host::InputFile input;
  if (!input.Open(path, host::InputKind::Samples, &why)) return Outcome::Input(why);
  if (input.Size() == 0) return Outcome::Input(path + ": no samples in the file");
  SampleFile loaded;
  loaded.path = path;
  loaded.rawSize = input.Size();
  return loaded;
}

Expected<std::vector<std::uint8_t>> PackSamples(const SampleFile& file, std::uint32_t wordBits) {
  if (!file.text) return Outcome::Input(file.path + ": raw samples are streamed, not packed");
  if (!WordWidthSupported(wordBits)) {
    return Outcome::Input(file.path +
                          ": text samples need FIFO words of 8, 16, 32 or 64 bits, the board has " +
                          std::to_string(wordBits));
  }
  const std::size_t wordBytes = wordBits / 8;
  // For 16 bits this gives 32767 and a minimum of -32768. 64 bits need their own case, as shifting
  // a signed 1 into bit 63 and subtracting 1 would overflow.
  const std::int64_t max = wordBits == 64 ? INT64_MAX : (std::int64_t{1} << (wordBits - 1)) - 1;
  const std::int64_t min = -max - 1;
  std::vector<std::uint8_t> packed;
  packed.reserve(file.values.size() * wordBytes);
  for (std::size_t i = 0; i < file.values.size(); ++i) {
    const std::int64_t value = file.values[i];
    if (value < min || value > max) {
      // Text and CSV samples are named by their line, decoded ones by their
      // index from 0.
      const std::string where = i < file.lines.size() ? ":" + std::to_string(file.lines[i]) + ": "
                                                      : ": sample " + std::to_string(i) + ": ";
      return Outcome::Input(file.path + where + std::to_string(value) + " does not fit the board's " +
                            std::to_string(wordBits) + "-bit FIFO words");
    }
    // The conversion to unsigned keeps the two's complement bits, and the lowest byte goes out
    // first: -2 in 16 bits is 0xFFFE and is packed as FE FF.
    auto word = static_cast<std::uint64_t>(value);
    for (std::size_t b = 0; b < wordBytes; ++b) {
      packed.push_back(static_cast<std::uint8_t>(word & 0xFFu));
      word >>= 8;
    }
  }
  return packed;
}

std::vector<std::int64_t> DecodeWords(const std::vector<std::uint8_t>& bytes, std::uint32_t wordBits) {
  std::vector<std::int64_t> words;
  // An unsupported width gives an empty result, not an error; the check also rules out a word size
  // of 0 in the division below.
  if (!WordWidthSupported(wordBits)) return words;
  const std::size_t wordBytes = wordBits / 8;
  words.reserve(bytes.size() / wordBytes);
  for (std::size_t at = 0; at + wordBytes <= bytes.size(); at += wordBytes) {
    // The bytes FE FF make 0xFFFE in 16 bits; its top bit is set, so the bits above are filled
    // with ones and the word reads -2. At 64 bits there is nothing to fill, and a shift by 64
    // would be undefined.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < wordBytes; ++i) {
      word |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    // Sign-extend from the word's top bit.
    if (wordBits < 64 && (word >> (wordBits - 1)) != 0) word |= ~std::uint64_t{0} << wordBits;
    words.push_back(static_cast<std::int64_t>(word));
  }
  return words;
}

}  // namespace dacout
