// tools/id_image.h - the identification image handed to the driver at
// creation: a file, or the image built into the tool.
#ifndef TOOLS_ID_IMAGE_H
#define TOOLS_ID_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/outcome.h"

namespace dacout {

// kIdImageSlack: zero bytes kept behind the image. The driver is handed a
// pointer only and trusts the size word at byte 4; its walks may look at a
// record that starts at the end, so the buffer always reaches past both the
// file's end and the size word by this much.
inline constexpr std::size_t kIdImageSlack = 64;

struct IdImage {
  std::vector<std::uint8_t> bytes;  // padded as said above
  std::size_t fileSize = 0;         // bytes that came from the file
  std::string origin;               // the file's name, or the built-in's
  std::string warning;              // what the run must say of the file (--lax), or ""
};

// DefaultIdImage: the image built into the tool.
IdImage DefaultIdImage();
// CheckIdImage: what is wrong with `bytes` (padded, the first `fileSize`
// from the file) for what the driver reads from it: the size word, the
// identity record first with the DAC count record behind it, the end of
// the first run, the FIFO record's width code, and the identity of the
// second run (its pid and type) (Input); Ok when nothing is.
Outcome CheckIdImage(const std::vector<std::uint8_t>& bytes, std::size_t fileSize);
// LoadIdImage: the image in the file at `path`, or (Input) a one-line
// reason if it cannot be read or holds fewer than 6 bytes, or if
// CheckIdImage finds it wrong and `lax` is false; with `lax`, what is wrong
// goes to the image's warning and the image is used.
Expected<IdImage> LoadIdImage(const std::string& path, bool lax);

}  // namespace dacout

#endif  // TOOLS_ID_IMAGE_H
