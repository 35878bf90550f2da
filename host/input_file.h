// host/input_file.h - every file the host tools read comes through here.
//
// An input is a regular file, or "-" for standard input where the kind
// allows it (samples and data, which may come from a pipe). Each kind has a
// bound on its size; a larger input is refused, never read into memory.
// Failures answer false with one line that names the file and the reason
// the system gave:
//
//   std::string text, error;
//   if (!host::ReadInputFile(path, host::InputKind::Script, &text, &error))
//     ...;  // "/tmp: cannot open the script: is a directory, not a file"
//           // "x.txt: cannot open the script: No such file or directory"
//           // "/dev/zero: cannot open the script: not a regular file"
//           // "big.txt: the script is larger than 4 MiB, its bound"
//
// InputFile reads an input in pieces, for samples that are played as they
// are read instead of being held whole.
#ifndef HOST_INPUT_FILE_H
#define HOST_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

enum class InputKind { IdImage, InitFile, BoardFile, Script, Samples, SampleText, Data };

struct InputKindInfo {
  const char* what;        // "the script", for messages
  std::uint64_t maxBytes;  // larger inputs are refused
  bool standardInput;      // "-" reads standard input
};

// The description and bound of `kind`.
const InputKindInfo& Describe(InputKind kind);
// A byte count as people read it: "4 MiB", "1 GiB", "512 bytes".
std::string SizeText(std::uint64_t bytes);

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading as an input of `kind`. False with
  // "path: reason" when it cannot be opened, is not a regular file (or "-"
  // where that is allowed), or is larger than the kind's bound.
  bool Open(const std::string& path, InputKind kind, std::string* error);
  // Reads up to `size` bytes into `buffer`; *got is 0 at the end. False
  // with "path: reason" on a read error, or when the input runs past the
  // kind's bound (standard input, or a file that grew).
  bool Read(void* buffer, std::size_t size, std::size_t* got, std::string* error);
  // The size of a regular file when it was opened; kUnknownSize for
  // standard input.
  std::uint64_t Size() const { return size_; }
  const std::string& Path() const { return path_; }
  bool IsStandardInput() const { return standardInput_; }
  void Close();

  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

 private:
  std::FILE* file_ = nullptr;
  bool standardInput_ = false;
  std::string path_;
  InputKind kind_ = InputKind::Data;
  std::uint64_t size_ = kUnknownSize;
  std::uint64_t consumed_ = 0;
};

// Reads the whole input at `path` into *contents. False with "path: reason"
// as InputFile says.
bool ReadInputFile(const std::string& path, InputKind kind, std::string* contents, std::string* error);

}  // namespace host

#endif  // HOST_INPUT_FILE_H
