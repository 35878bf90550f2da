// Text sample files of `dacout play`: any text is either samples, each with
// its line, that pack into whole FIFO words (or refuse a value that does
// not fit, naming its line), or one bounded "origin:line: what" message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/samples.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(input), size);
  const dacout::Expected<dacout::SampleFile> parsed = dacout::ParseSampleText(text, "w.txt");
  if (!parsed) {
    const std::string& error = parsed.Error().message;
    if (error.rfind("w.txt", 0) != 0 || error.size() > 400) std::abort();
    return 0;
  }
  const dacout::SampleFile& file = *parsed;
  if (file.values.empty() || file.values.size() != file.lines.size()) std::abort();
  for (std::size_t i = 1; i < file.lines.size(); ++i) {
    if (file.lines[i] <= file.lines[i - 1]) std::abort();
  }
  for (const std::uint32_t bits : {8u, 16u, 32u, 64u}) {
    const dacout::Expected<std::vector<std::uint8_t>> bytes = dacout::PackSamples(file, bits);
    if (bytes) {
      if (bytes->size() != file.values.size() * (bits / 8)) std::abort();
      const std::vector<std::int64_t> words = dacout::DecodeWords(*bytes, bits);
      if (words != file.values) std::abort();
    } else if (bytes.Error().message.rfind("w.txt:", 0) != 0) {
      std::abort();
    }
  }
  return 0;
}
