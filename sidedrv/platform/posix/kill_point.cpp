// sidedrv/platform/posix/kill_point.cpp - the kill points of the lock
// stress build (see kill_point.h).
#include "mdacout_internal/posix/kill_point.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace sidedrv::platform::posix {
namespace {

// OneIn: the chance of ending at a point, read once (0: never).
std::uint64_t OneIn() {
  static const std::uint64_t oneIn = [] {
    const char* text = std::getenv("MDACOUT_KILL_POINT_ONE_IN");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 0ull;
  }();
  return oneIn;
}

// Draw: a per-thread xorshift, seeded from the thread's address and the
// clock, so that forked children and threads draw apart.
std::uint64_t Draw() {
  thread_local std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    state = (reinterpret_cast<std::uintptr_t>(&state) * 0x9E3779B97F4A7C15ull) ^
            static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    if (state == 0) state = 1;
  }
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Only: the points that MDACOUT_KILL_POINT_ONLY names, separated by
// commas, if it is set.
const char* Only() {
  static const char* only = std::getenv("MDACOUT_KILL_POINT_ONLY");
  return only;
}

bool Named(const char* list, const char* name) {
  const std::size_t length = std::strlen(name);
  for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
    const bool starts = at == list || at[-1] == ',';
    const bool ends = at[length] == '\0' || at[length] == ',';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

void KillPoint(const char* name, Passage passage) {
  std::uint64_t oneIn = OneIn();
  if (oneIn == 0) return;
  if (const char* only = Only(); only != nullptr && !Named(only, name)) return;
  if (passage == Passage::Seldom) oneIn = std::max<std::uint64_t>(2, oneIn / 4096);
  if (Draw() % oneIn != 0) return;
  if (const char* log = std::getenv("MDACOUT_KILL_POINT_LOG"); log != nullptr) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[64];
      const std::size_t length = std::min(std::strlen(name), sizeof line - 1);
      std::memcpy(line, name, length);
      line[length] = '\n';
      [[maybe_unused]] const ssize_t written = ::write(fd, line, length + 1);
      ::close(fd);
    }
  }
  ::kill(::getpid(), SIGKILL);
}

}  // namespace sidedrv::platform::posix
