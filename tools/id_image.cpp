#include "tools/id_image.h"

#include "host/input_file.h"

#include "mdacout_internal/little_endian.h"

namespace dacout {

extern const std::uint8_t kDefaultIdImage[];
extern const std::size_t kDefaultIdImageSize;
extern const char kDefaultIdImageOrigin[];

namespace {

IdImage Padded(std::vector<std::uint8_t> bytes, const std::string& origin) {
  IdImage image;
  image.fileSize = bytes.size();
  image.origin = origin;
  std::size_t sizeWord = 0;
  if (bytes.size() >= 6) sizeWord = sidedrv::ReadU16LE(&bytes[4]);
  const std::size_t reach = (sizeWord > bytes.size() ? sizeWord : bytes.size()) + kIdImageSlack;
  bytes.resize(reach, 0);
  image.bytes = std::move(bytes);
  return image;
}

}  // namespace

IdImage DefaultIdImage() {
  return Padded(std::vector<std::uint8_t>(kDefaultIdImage, kDefaultIdImage + kDefaultIdImageSize),
                std::string("built-in ") + kDefaultIdImageOrigin);
}

bool LoadIdImage(const std::string& path, IdImage* image, std::string* error) {
  std::string text;
  if (!host::ReadInputFile(path, host::InputKind::IdImage, &text, error)) return false;
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (bytes.size() < 6) {
    *error = path + ": an identification image holds at least 6 bytes, this one " +
             std::to_string(bytes.size());
    return false;
  }
  *image = Padded(std::move(bytes), path);
  return true;
}

}  // namespace dacout
