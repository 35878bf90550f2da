/*
 * Turns the bytes of a sample file or of standard input into signed 64-bit samples, after settling
 * which format they are in and whether the options suit it. ChooseFormat comes first, and the
 * decoders rely on the options it let through. ReadSamples either passes raw bytes without a word
 * size on undecoded, to be streamed later, or reads the whole input and gives it to DecodeSamples,
 * which picks a decoder. The decoders append to one SampleFile; for CSV, values and lines grow in
 * step, because PackSamples looks up a value's line by the same index.
 */
#include "tools/sample_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/input_file.h"
#include "text/number_text.h"
#include "text/text_lines.h"

#if defined(DACOUT_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace dacout {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "run.1/data" has no extension, while
  // "run.1/DATA.Csv" gives "csv". Both separators are looked for on every platform.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

// CsvField: the field `column` (from 1) of `row`, trimmed; false when the
// row has fewer fields.
bool CsvField(const std::string& row, std::uint32_t column, std::string* field) {
  // The separator is chosen anew for each row: a comma anywhere wins over a semicolon, and a
  // semicolon over a tab. A row with none of them is one field.
  const char* separators = row.find(',') != std::string::npos   ? ","
                           : row.find(';') != std::string::npos ? ";"
                                                                : "\t";
  std::size_t start = 0;
  for (std::uint32_t at = 1;; ++at) {
    const std::size_t end = row.find_first_of(separators, start);
    // For "7;8;9" and column 2 the first pass finds end 1 and moves start to 2, the second finds
    // end 3 and cuts out "8".
    if (at == column) {
      *field = host::Trim(row.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (field->size() >= 2 && field->front() == '"' && field->back() == '"') {
        *field = host::Trim(field->substr(1, field->size() - 2));
      }
      return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

Outcome ReadCsv(const std::string& path, const std::string& text, std::uint32_t column, SampleFile* file) {
  bool first = true;
  for (const host::TextLine& line : host::SplitLines(text, host::Comments::Hash)) {
    std::string field;
    if (!CsvField(line.text, column, &field)) {
      return Outcome::Input(host::At(
          path, line.number, "no column " + std::to_string(column) + " in '" + host::Shown(line.text) + "'"));
    }
    std::int64_t value = 0;
    if (!emu::ParseSigned(field, INT64_MIN, INT64_MAX, &value)) {
      // Only one row can pass as a header: the flag falls with the first row, whether it is
      // skipped here or gives a sample, so a later non-number is an error.
      if (first) {  // a header row
        first = false;
        continue;
      }
      return Outcome::Input(host::At(
          path, line.number,
          "column " + std::to_string(column) + ": '" + host::Shown(field) + "' is not an integer sample"));
    }
    first = false;
    file->values.push_back(value);
    file->lines.push_back(line.number);
  }
  return Outcome::Ok();
}

Outcome DecodeRaw(const std::string& path, const std::string& bytes, const SampleOptions& options,
                  SampleFile* file) {
  // options.word must be a nonzero multiple of 8 here; DecodeSamples turns away 0 before the call.
  const std::size_t width = options.word / 8;
  if (bytes.size() % width != 0) {
    return Outcome::Input(path + ": " + std::to_string(bytes.size()) + " bytes are not a whole number of " +
                          std::to_string(options.word) + "-bit samples");
  }
  // Anything but "big", the empty default included, is read as little-endian.
  const bool big = options.endian == "big";
  file->values.reserve(bytes.size() / width);
  for (std::size_t at = 0; at < bytes.size(); at += width) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[at + i]);
      // i counts bytes as they stand in the file, shift their weight. The bytes 12 34
      // (hexadecimal) of a 16-bit word give 0x1234 in big order, as shift is 1 then 0, and 0x3412
      // in little order.
      const std::size_t shift = big ? width - 1 - i : i;
      word |= std::uint64_t{byte} << (8 * shift);
    }
    // half is the weight of the sign bit, 128 for 8-bit samples. Offset binary subtracts it from
    // each word, so 0x00 becomes -128 and 0x80 becomes 0. Two's complement subtracts twice as much
    // when the bit is set, so 0xFF becomes 255 - 256 = -1 and 0x7F stays 127.
    const std::uint64_t half = std::uint64_t{1} << (options.word - 1);
    std::int64_t value = 0;
    if (options.offsetBinary) {
      value = static_cast<std::int64_t>(word) - static_cast<std::int64_t>(half);
    } else {
      value = (word & half) != 0 ? static_cast<std::int64_t>(word) - static_cast<std::int64_t>(half << 1)
                                 : static_cast<std::int64_t>(word);
    }
    file->values.push_back(value);
  }
  return Outcome::Ok();
}

#if defined(DACOUT_HAVE_SNDFILE)
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// WavDataShort: for a RIFF/WAVE file whose data chunk declares more bytes
// than follow it, the message that gives both counts (bytes, and frames
// when the format chunk came first); "" otherwise. A declared size of
// 0xFFFFFFFF (a stream whose length was not known) is not checked.
std::string WavDataShort(const std::string& path, const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return "";
  std::uint32_t frameBytes = 0;
  // at starts at 12 in at least 12 bytes and each step is capped at the size, so the unsigned
  // subtraction cannot wrap. Each turn needs the 8 bytes of a chunk's id and size.
  for (std::size_t at = 12; bytes.size() - at >= 8;) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = U32(bytes, at + 4);
    const std::size_t body = at + 8;
    // The two bytes at offset 12 of the format chunk are the block alignment, the bytes of one
    // frame over all channels.
    if (id == "fmt " && size >= 14 && bytes.size() - body >= 14) {
      frameBytes = static_cast<std::uint8_t>(bytes[body + 12]) |
                   (std::uint32_t{static_cast<std::uint8_t>(bytes[body + 13])} << 8);
    }
    if (id == "data") {
      const std::size_t held = bytes.size() - body;
      if (size == 0xFFFFFFFFu || size <= held) return "";
      // With 4-byte frames, 4000 bytes declared and 1000 held read as 1000 frames against 250. A
      // frame size of 0 leaves the frames out, which also avoids a division by zero.
      std::string text = path + ": the header says " + std::to_string(size) + " bytes of samples";
      if (frameBytes != 0) text += " (" + std::to_string(size / frameBytes) + " frames)";
      text += ", the file holds " + std::to_string(held);
      if (frameBytes != 0) text += " (" + std::to_string(held / frameBytes) + " frames)";
      return text;
    }
    // RIFF pads a chunk of odd size to an even length: a body at 20 with size 5 leads to 26. The
    // sum is made in 64 bits so that a large declared size cannot wrap a 32-bit size_t before the
    // cap applies.
    at = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{body} + size + (size & 1u), bytes.size()));
  }
  return "";
}

// The bytes of a WAV file in memory, for libsndfile's virtual I/O, so that
// a file and standard input are read alike.
struct Memory {
  const std::string* bytes;
  sf_count_t at = 0;
};

sf_count_t MemoryLength(void* data) {
  return static_cast<sf_count_t>(static_cast<Memory*>(data)->bytes->size());
}
sf_count_t MemorySeek(sf_count_t offset, int whence, void* data) {
  auto* memory = static_cast<Memory*>(data);
  const auto size = static_cast<sf_count_t>(memory->bytes->size());
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? memory->at + offset : size + offset;
  // A target outside the data is pulled to the nearest end; MemoryRead needs at between 0 and
  // size.
  memory->at = std::clamp<sf_count_t>(to, 0, size);
  return memory->at;
}
sf_count_t MemoryRead(void* out, sf_count_t count, void* data) {
  auto* memory = static_cast<Memory*>(data);
  const auto size = static_cast<sf_count_t>(memory->bytes->size());
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - memory->at);
  std::memcpy(out, memory->bytes->data() + memory->at, static_cast<std::size_t>(n));
  memory->at += n;
  return n;
}
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemoryTell(void* data) { return static_cast<Memory*>(data)->at; }

Outcome ReadWav(const std::string& path, const std::string& bytes, std::uint32_t channel, bool truncated,
                SampleFile* file) {
  // A short file is refused with both counts before any sample is read; with truncated set, the
  // finding becomes the file's warning and reading goes on.
  if (const std::string short_ = WavDataShort(path, bytes); !short_.empty()) {
    if (!truncated) return Outcome::Input(short_ + " (--truncated plays what is there)");
    file->warning = short_ + ": --truncated: playing what is there";
  }
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  Memory memory{&bytes};
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (sound == nullptr) {
    return Outcome::Input(path + ": not a WAV file libsndfile can read (" + sf_strerror(nullptr) + ")");
  }
  // Closes the sound on each return below. closer is declared after memory, so the sound is closed
  // while the bytes it reads from are still reachable.
  struct Closer {
    SNDFILE* sound;
    ~Closer() { sf_close(sound); }
  } closer{sound};
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  int bits = 0;
  switch (sub) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: bits = 8; break;
    case SF_FORMAT_PCM_16: bits = 16; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32: bits = 32; break;
    default: break;
  }
  if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || bits == 0) {
    return Outcome::Input(path + ": only PCM WAV files of 8, 16, 24 or 32 bits can be played");
  }
  const auto channels = static_cast<std::uint32_t>(info.channels);
  // Channel 0 means not chosen, which is only clear for a file with one channel. The choice counts
  // from 1, so --channel 2 of a stereo file becomes picked = 1.
  if (channel == 0 && channels > 1) {
    return Outcome::Input(path + ": the file has " + std::to_string(channels) +
                          " channels: choose one with --channel 1.." + std::to_string(channels));
  }
  if (channel > channels) {
    return Outcome::Input(path + ": --channel " + std::to_string(channel) + ", but the file has " +
                          std::to_string(channels));
  }
  const std::uint32_t picked = channel == 0 ? 0 : channel - 1;
  std::vector<int> frame(channels);
  // libsndfile answers every PCM width as 32-bit integers, the sample in the
  // top bits; shifting back gives the file's own values (8-bit unsigned
  // samples come out centred on 0).
  while (sf_readf_int(sound, frame.data(), 1) == 1) {
    // For 16-bit files the shift is 16: a stored -2 arrives as -131072 and becomes -2 again.
    file->values.push_back(static_cast<std::int64_t>(frame[picked]) >> (32 - bits));
  }
  return Outcome::Ok();
}
#endif

}  // namespace

bool WavSupported() {
#if defined(DACOUT_HAVE_SNDFILE)
  return true;
#else
  return false;
#endif
}

Expected<SampleFormat> ChooseFormat(const std::string& path, const SampleOptions& options) {
  std::string name = Lower(options.format);
  if (name.empty()) {
    const std::string extension = path == "-" ? "" : Extension(path);
    if (extension == "txt")
      name = "text";
    else if (extension == "csv")
      name = "csv";
    else if (extension == "wav")
      name = "wav";
    else if (extension == "raw" || extension == "bin" || extension == "pcm")
      name = "raw";
    else {
      return Outcome::Usage(
          (path == "-" ? std::string("standard input") : path) +
          ": cannot tell the sample format from the name: give --format text, csv, raw or wav");
    }
  }
  SampleFormat format = SampleFormat::Raw;
  if (name == "text")
    format = SampleFormat::Text;
  else if (name == "csv")
    format = SampleFormat::Csv;
  else if (name == "raw")
    format = SampleFormat::Raw;
  else if (name == "wav")
    format = SampleFormat::Wav;
  else
    return Outcome::Usage("--format " + options.format + ": say text, csv, raw or wav");
  const bool rawOptions = options.word != 0 || !options.endian.empty() || options.offsetBinary;
  if (rawOptions && format != SampleFormat::Raw) {
    return Outcome::Usage("--word, --endian and --offset-binary are for raw samples");
  }
  if (format == SampleFormat::Raw && options.word == 0 && (!options.endian.empty() || options.offsetBinary)) {
    return Outcome::Usage("--endian and --offset-binary need --word 8, 16, 24 or 32");
  }
  if (options.column != 0 && format != SampleFormat::Csv)
    return Outcome::Usage("--column is for CSV samples");
  if ((options.channel != 0 || options.truncated) && format != SampleFormat::Wav) {
    return Outcome::Usage("--channel and --truncated are for WAV samples");
  }
  // Comes last, so that options that do not fit are reported alike in builds with and without
  // libsndfile.
  if (format == SampleFormat::Wav && !WavSupported()) {
    return Outcome::Usage(
        "this build of dacout reads no WAV files (it was built without libsndfile): convert the "
        "file to raw or text samples");
  }
  return format;
}

Expected<SampleFile> ReadSamples(const std::string& path, SampleFormat format, const SampleOptions& options) {
  // Raw bytes without a word size are not read into memory: the SampleFile keeps text false and
  // values empty, and for standard input its size is marked unknown.
  if (format == SampleFormat::Raw && options.word == 0) {
    if (path == "-") {
      SampleFile loaded;
      loaded.path = path;
      loaded.rawSize = host::InputFile::kUnknownSize;
      return loaded;
    }
    // Forced raw, or a path ending in .txt would be parsed as text although the format chosen is
    // raw.
    return LoadSampleFile(path, /*forceRaw=*/true);
  }
  std::string bytes;
  if (std::string why; !host::ReadInputFile(path, host::InputKind::SampleText, &bytes, &why)) {
    return Outcome::Input(why);
  }
  return DecodeSamples(bytes, path == "-" ? std::string("standard input") : path, format, options);
}

Expected<SampleFile> DecodeSamples(const std::string& bytes, const std::string& origin, SampleFormat format,
                                   const SampleOptions& options) {
  if (format == SampleFormat::Raw && options.word == 0) {
    return Outcome::Input(origin + ": raw bytes are sent as they are, not decoded");
  }
  if (format == SampleFormat::Text) return ParseSampleText(bytes, origin);
  SampleFile loaded;
  loaded.path = origin;
  // text means that values holds decoded samples, whatever the format was; PackSamples refuses a
  // file where it is false.
  loaded.text = true;
  // ChooseFormat refuses WAV in a build without libsndfile; should a caller
  // come here all the same, it is told the same.
  Outcome decoded = Outcome::Input(
      "this build of dacout reads no WAV files (it was built without libsndfile): "
      "convert the file to raw or text samples");
  switch (format) {
    case SampleFormat::Csv:
      decoded = ReadCsv(origin, bytes, options.column == 0 ? 1 : options.column, &loaded);
      break;
    case SampleFormat::Raw: decoded = DecodeRaw(origin, bytes, options, &loaded); break;
    case SampleFormat::Wav:
#if defined(DACOUT_HAVE_SNDFILE)
      decoded = ReadWav(origin, bytes, options.channel, options.truncated, &loaded);
#endif
      break;
    case SampleFormat::Text: break;
  }
  if (!decoded) return decoded;
  // Input that decodes without error can still be empty: zero raw bytes, a CSV file with only a
  // header, a WAV file without frames.
  if (loaded.values.empty()) return Outcome::Input(origin + ": no samples in the file");
  return loaded;
}

}  // namespace dacout
