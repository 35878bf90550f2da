#include "tools/standard_streams.h"

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dacout {
namespace {

#ifdef _WIN32
bool IsOpen(int fd) { return _get_osfhandle(fd) != -1; }
#else
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }
#endif

// Opens the null device on `fd`, which is closed: the lowest free number is
// `fd` itself, as every lower one is open by now.
void OpenNull(int fd) {
#ifdef _WIN32
  const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
  if (opened >= 0 && opened != fd) {
    _dup2(opened, fd);
    _close(opened);
  }
#else
  const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
#endif
}

}  // namespace

StandardStreams OpenStandardStreams() {
  StandardStreams closed;
  bool* flags[] = {&closed.inputClosed, &closed.outputClosed, &closed.errorClosed};
  for (int fd = 0; fd < 3; ++fd) {
    if (IsOpen(fd)) continue;
    *flags[fd] = true;
    OpenNull(fd);
  }
  return closed;
}

}  // namespace dacout
