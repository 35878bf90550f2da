#include "host/input_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "text/text_lines.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace host {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A few MiB for the files a person writes or a tool makes (the largest
// real ones are a few KiB). Raw samples are streamed, so their bound only
// stops a file that was never meant as samples; text samples and a data
// file (sent in one block write) are held whole, and bounded to match.
const InputKindInfo kKinds[] = {
    {"the identification image", 4 * kMiB, false},
    {"the initialisation file", 4 * kMiB, false},
    {"the board description", 4 * kMiB, false},
    {"the script", 4 * kMiB, false},
    {"the sample file", 1024 * kMiB, true},
    {"a text sample file", 64 * kMiB, true},
    {"the data file", 64 * kMiB, true},
};

}  // namespace

const InputKindInfo& Describe(InputKind kind);

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string TooLarge(const std::string& path, InputKind kind) {
  const InputKindInfo& info = Describe(kind);
  return Shown(path) + ": " + info.what + " is larger than " + SizeText(info.maxBytes) + ", its bound";
}

std::string Refused(const std::string& path, InputKind kind, const std::string& reason) {
  return Shown(path) + ": cannot open " + Describe(kind).what + ": " + reason;
}

}  // namespace

const InputKindInfo& Describe(InputKind kind) { return kKinds[static_cast<int>(kind)]; }

std::string SizeText(std::uint64_t bytes) {
  if (bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0)
    return std::to_string(bytes / (1024 * kMiB)) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (file_ != nullptr && !standardInput_) std::fclose(file_);
  file_ = nullptr;
}

bool InputFile::Open(const std::string& path, InputKind kind, std::string* error) {
  Close();
  path_ = path;
  kind_ = kind;
  consumed_ = 0;
  size_ = kUnknownSize;
  standardInput_ = false;
  const InputKindInfo& info = Describe(kind);
  if (path.empty()) {
    *error = std::string("an empty file name for ") + info.what;
    return false;
  }
  if (path == "-") {
    if (!info.standardInput) {
      *error = std::string("-: ") + info.what + " cannot come from standard input";
      return false;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    file_ = stdin;
    standardInput_ = true;
    return true;
  }
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int failure = errno != 0 ? errno : ENOENT;
    // Windows refuses to open a folder as "Permission denied".
    std::error_code ignored;
    *error = Refused(
        path, kind,
        std::filesystem::is_directory(path, ignored) ? "is a directory, not a file" : Reason(failure));
    return false;
  }
  // The checks look at what was opened, not at the name again.
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) {
    *error = Refused(path, kind, Reason(errno));
    std::fclose(file);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = Refused(path, kind, "is a directory, not a file");
    std::fclose(file);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *error = Refused(
        path, kind,
        std::string("not a regular file") + (info.standardInput ? " (give - to read standard input)" : ""));
    std::fclose(file);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > info.maxBytes) {
    *error = TooLarge(path, kind);
    std::fclose(file);
    return false;
  }
  file_ = file;
  size_ = size;
  return true;
}

bool InputFile::Read(void* buffer, std::size_t size, std::size_t* got, std::string* error) {
  *got = 0;
  if (file_ == nullptr) {
    *error = path_ + ": not open";
    return false;
  }
  const std::uint64_t bound = Describe(kind_).maxBytes;
  // One byte beyond the bound is asked for, so that an input that reaches
  // past it is told from one that ends on it.
  const std::uint64_t room = bound - consumed_ + 1;
  const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
  errno = 0;
  const std::size_t read = ask == 0 ? 0 : std::fread(buffer, 1, ask, file_);
  if (read < ask && std::ferror(file_) != 0) {
    *error = path_ + ": cannot read " + Describe(kind_).what + ": " + Reason(errno != 0 ? errno : EIO);
    return false;
  }
  consumed_ += read;
  if (consumed_ > bound) {
    *error = TooLarge(path_, kind_);
    return false;
  }
  *got = read;
  return true;
}

bool ReadInputFile(const std::string& path, InputKind kind, std::string* contents, std::string* error) {
  InputFile input;
  if (!input.Open(path, kind, error)) return false;
  std::string text;
  if (input.Size() != InputFile::kUnknownSize) text.reserve(static_cast<std::size_t>(input.Size()));
  char buffer[64 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (!input.Read(buffer, sizeof buffer, &got, error)) return false;
    if (got == 0) break;
    text.append(buffer, got);
  }
  *contents = std::move(text);
  return true;
}

}  // namespace host
