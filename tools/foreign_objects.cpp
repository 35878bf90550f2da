#include "tools/foreign_objects.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "mdacout_internal/posix/owned_alone.h"
#endif

namespace dacout {

#if defined(_WIN32)

std::vector<std::string> ForeignServiceObjects(const std::string&) { return {}; }

#else

namespace {

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? std::string(" (") + entry->pw_name + ")" : std::string();
}

}  // namespace

std::vector<std::string> ForeignServiceObjects(const std::string& service) {
  std::vector<std::string> lines;
  DIR* dir = opendir("/dev/shm");
  if (dir == nullptr) return lines;
  while (const dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.rfind("mutex_" + service + "_", 0) != 0 && file.rfind("fm_" + service + "_", 0) != 0) {
      continue;
    }
    const std::string path = "/dev/shm/" + file;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (sidedrv::platform::posix::OwnedByUsAlone(info)) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    lines.push_back("named object " + path + " belongs to uid " + std::to_string(info.st_uid) +
                    UserName(info.st_uid) + " with mode " + mode +
                    ": the driver does not use another user's object or one open to others");
  }
  closedir(dir);
  return lines;
}

#endif

}  // namespace dacout
