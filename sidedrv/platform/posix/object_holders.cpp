// The named objects of /dev/shm seen from outside their holders. The test
// for a live holder is the one named_object.cpp lives by: under the gate
// (byte 0, taken exclusively), the holder byte (byte 1) can be locked
// exclusively only when no live process holds its shared lock.
#include "mdacout_internal/object_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "mdacout_internal/object_name.h"
#include "mdacout_internal/posix/byte_lock.h"
#include "mdacout_internal/posix/descriptor.h"

namespace sidedrv::platform {
namespace {

using posix::kGateByte;
using posix::kHolderByte;
using posix::SetByteLock;

constexpr const char* kShmFolder = "/dev/shm";

bool SystemName(const std::string& name, std::string* out) {
  char escaped[NAME_MAX + 2];
  escaped[0] = '/';
  if (name.empty() || !EscapeObjectName(name.c_str(), escaped + 1, sizeof escaped - 1)) return false;
  *out = escaped;
  return true;
}

// Examine: opens `name`, takes its gate and tests its holder byte; with
// `remove`, unlinks a free object before the gate is dropped.
Holders Examine(const std::string& name, bool remove, std::string* reason) {
  std::string systemName;
  if (!SystemName(name, &systemName)) {
    *reason = "not a name of a named object";
    return Holders::Unknown;
  }
  const int fd = posix::OpenSharedObject(systemName.c_str(), O_RDWR, 0).release();
  if (fd < 0) {
    if (errno == ENOENT) return Holders::Absent;
    *reason = std::strerror(errno);
    return Holders::Unknown;
  }
  Holders found = Holders::Unknown;
  struct stat status {};
  if (const int problem = SetByteLock(fd, F_WRLCK, kGateByte, true); problem != 0) {
    *reason = std::strerror(problem);
  } else if (::fstat(fd, &status) != 0) {
    *reason = std::strerror(errno);
  } else if (status.st_nlink == 0) {
    found = Holders::Absent;  // its last holder ended it meanwhile
  } else if (const int test = SetByteLock(fd, F_WRLCK, kHolderByte, false); test == 0) {
    found = Holders::Free;
    if (remove && ::shm_unlink(systemName.c_str()) != 0) {
      *reason = std::strerror(errno);
      found = Holders::Unknown;
    }
  } else if (test == EAGAIN || test == EACCES) {
    found = Holders::Held;
  } else {
    *reason = std::strerror(problem);
  }
  ::close(fd);  // drops the gate and the test lock at once
  return found;
}

}  // namespace

bool ListingSupported() { return true; }

std::vector<ObjectListing> ListObjects(const std::vector<std::string>& prefixes) {
  std::vector<ObjectListing> listing;
  DIR* folder = ::opendir(kShmFolder);
  if (folder == nullptr) return listing;
  while (const dirent* item = ::readdir(folder)) {
    const std::string name = item->d_name;
    const bool wanted = std::any_of(prefixes.begin(), prefixes.end(), [&name](const std::string& prefix) {
      return name.compare(0, prefix.size(), prefix) == 0;
    });
    if (!wanted) continue;
    ObjectListing entry;
    entry.name = name;
    struct stat status {};
    const std::string path = std::string(kShmFolder) + "/" + name;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    entry.size = static_cast<std::uint64_t>(status.st_size);
    entry.holders = Examine(name, false, &entry.reason);
    if (entry.holders == Holders::Absent) continue;
    listing.push_back(std::move(entry));
  }
  ::closedir(folder);
  std::sort(listing.begin(), listing.end(),
            [](const ObjectListing& a, const ObjectListing& b) { return a.name < b.name; });
  return listing;
}

Holders QueryHolders(const std::string& name, std::string* reason) { return Examine(name, false, reason); }

Holders RemoveIfFree(const std::string& name, std::string* reason) { return Examine(name, true, reason); }

bool ReadObject(const std::string& name, void* out, std::size_t size, std::size_t* got, std::string* reason) {
  *got = 0;
  std::string systemName;
  if (!SystemName(name, &systemName)) {
    *reason = "not a name of a named object";
    return false;
  }
  const int fd = posix::OpenSharedObject(systemName.c_str(), O_RDONLY, 0).release();
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(out);
  while (*got < size) {
    const ssize_t n = ::pread(fd, bytes + *got, size - *got, static_cast<off_t>(*got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    *got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace sidedrv::platform
