/*
 * Finds the shared memory files of a service that fail the ownership test and describes each in
 * one line with its owner, mode and removal command. The scan filters directory entries by name
 * and leaves the verdict to ForeignObjectNote, whose empty answer means there is nothing to
 * report. On Windows both functions answer empty.
 */
#include "tools/foreign_objects.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "mdacout_internal/posix/owned_alone.h"
#endif

namespace dacout {

#if defined(_WIN32)

std::vector<std::string> ForeignServiceObjects(const std::string&) { return {}; }
std::string ForeignObjectNote(const std::string&) { return {}; }

#else

namespace {

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? std::string(" (") + entry->pw_name + ")" : std::string();
}

}  // namespace

std::string ForeignObjectNote(const std::string& name) {
  const std::string path = "/dev/shm/" + name;
  struct stat info {};
  // lstat examines a symbolic link itself, not its target. A file removed since the directory was
  // read ends here too, with an empty note.
  if (lstat(path.c_str(), &info) != 0) return {};
  if (sidedrv::platform::posix::OwnedByUsAlone(info)) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "named object " + path + " belongs to uid " + std::to_string(info.st_uid) + UserName(info.st_uid) +
         " with mode " + mode +
         ": the driver does not use another user's object or one open to others;"
         " an administrator removes it with: sudo rm " +
         path;
}

std::vector<std::string> ForeignServiceObjects(const std::string& service) {
  std::vector<std::string> lines;
  DIR* dir = opendir("/dev/shm");
  if (dir == nullptr) return lines;
  while (const dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    // rfind from position 0 matches a prefix only. The closing underscore keeps service DAC1 from
    // picking up "mutex_DAC10_5".
    if (file.rfind("mutex_" + service + "_", 0) != 0 && file.rfind("fm_" + service + "_", 0) != 0) {
      continue;
    }
    if (std::string note = ForeignObjectNote(file); !note.empty()) lines.push_back(std::move(note));
  }
  closedir(dir);
  return lines;
}

#endif

}  // namespace dacout
