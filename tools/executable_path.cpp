/*
 * Asks the operating system for the running program's path and cuts it behind the last separator,
 * with `argv0` as the fallback when that query fails.
 */
#include "tools/executable_path.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace dacout {
namespace {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

}  // namespace

std::string ExecutableDirectory(const char* argv0) {
#if defined(_WIN32)
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) break;
    // A length equal to the buffer size means the path was cut off, so the buffer doubles, say
    // from 260 to 520.
    if (length < buffer.size()) return DirectoryOf(std::string(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
#else
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently, so a full buffer counts as a failure.
  if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
    return DirectoryOf(std::string(buffer.data(), static_cast<std::size_t>(length)));
  }
#endif
  return DirectoryOf(argv0 != nullptr ? argv0 : "");
}

}  // namespace dacout
