// Objects under our names that are not ours to use: made by another user,
// open to other users, or a mutex of another layout. Each is refused while
// someone holds it, and left exactly as it was.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;

constexpr uid_t kNobody = 65534;
constexpr std::uint32_t kBlockSize = 70;
constexpr std::size_t kMutexSize = 16;

enum class Kind { Block, Mutex };

// Squatter holds an object made under a name before the driver opens it,
// as its maker would: open, with the holder lock of a live holder taken.
class Squatter {
 public:
  Squatter(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t mode, uid_t owner)
      : path_("/" + name), bytes_(bytes) {
    fd_ = ::shm_open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd_ < 0) return;
    ok_ = ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
          ::fchmod(fd_, mode) == 0 && (owner == ::geteuid() || ::fchown(fd_, owner, owner) == 0);
    struct flock holder {};
    holder.l_type = F_RDLCK;
    holder.l_whence = SEEK_SET;
    holder.l_start = 1;
    holder.l_len = 1;
    ok_ = ok_ && ::fcntl(fd_, F_OFD_SETLK, &holder) == 0;
    ok_ = ok_ && ::fstat(fd_, &before_) == 0;
  }
  ~Squatter() {
    if (fd_ >= 0) ::close(fd_);
    ::shm_unlink(path_.c_str());
  }
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;

  bool ok() const { return ok_; }
  // Untouched: still linked under its name, same owner, mode, size, bytes.
  ::testing::AssertionResult Untouched() const {
    struct stat now {};
    if (::stat(("/dev/shm" + path_).c_str(), &now) != 0) {
      return ::testing::AssertionFailure() << "unlinked";
    }
    if (now.st_ino != before_.st_ino) return ::testing::AssertionFailure() << "replaced";
    if (now.st_uid != before_.st_uid || now.st_mode != before_.st_mode) {
      return ::testing::AssertionFailure() << "owner or mode changed";
    }
    if (now.st_size != before_.st_size) return ::testing::AssertionFailure() << "resized";
    std::vector<std::uint8_t> bytes(bytes_.size());
    if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        bytes != bytes_) {
      return ::testing::AssertionFailure() << "its bytes changed";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  int fd_ = -1;
  bool ok_ = false;
  struct stat before_ {};
};

// A mutex object's bytes in the layout of this build: magic "MDMX", layout
// 1, 128 process slots, a free lock word.
std::vector<std::uint8_t> MutexBytes(std::uint32_t magic, std::uint32_t layout) {
  const std::uint32_t words[4] = {magic, layout, 128, 0};
  std::vector<std::uint8_t> bytes(kMutexSize);
  std::memcpy(bytes.data(), words, sizeof words);
  return bytes;
}
constexpr std::uint32_t kMagic = 0x584D444Du;

bool Opens(Kind kind, const std::string& name) {
  if (kind == Kind::Block) {
    const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
    if (made.handle == nullptr) return false;
    kernel::CloseKernelHandle(made.handle);
    return true;
  }
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  if (mutex == nullptr) return false;
  kernel::CloseKernelHandle(mutex);
  return true;
}

struct ForeignCase {
  const char* label;
  Kind kind;
  uid_t owner;  // 0 stands for the test's own user
  mode_t mode;
};

constexpr ForeignCase kForeign[] = {
    {"block of nobody 0600", Kind::Block, kNobody, 0600},
    {"block of nobody 0666", Kind::Block, kNobody, 0666},
    {"own block 0644", Kind::Block, 0, 0644},
    {"own block 0660", Kind::Block, 0, 0660},
    {"mutex of nobody 0600", Kind::Mutex, kNobody, 0600},
    {"mutex of nobody 0666", Kind::Mutex, kNobody, 0666},
    {"own mutex 0606", Kind::Mutex, 0, 0606},
};

class ForeignObjectTest : public NamedObjectTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignObjectTest, IsRefusedAndLeftAsItIs) {
  const ForeignCase& row = GetParam();
  const uid_t owner = row.owner == 0 ? ::geteuid() : row.owner;
  if (owner != ::geteuid() && ::geteuid() != 0) GTEST_SKIP() << "needs root to give it away";
  const std::string name = "foreign_" + std::to_string(::getpid()) + "_" +
                           std::to_string(static_cast<int>(row.kind)) + std::to_string(row.mode) + "_" +
                           std::to_string(row.owner);
  const std::vector<std::uint8_t> bytes =
      row.kind == Kind::Block ? std::vector<std::uint8_t>(kBlockSize, 0xAA) : MutexBytes(kMagic, 1);
  Squatter squatter(name, bytes, row.mode, owner);
  ASSERT_TRUE(squatter.ok());
  EXPECT_FALSE(Opens(row.kind, name));
  EXPECT_TRUE(squatter.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignObjectTest, ::testing::ValuesIn(kForeign),
                         [](const ::testing::TestParamInfo<ForeignCase>& row) {
                           std::string label = row.param.label;
                           for (char& c : label) {
                             if (c == ' ') c = '_';
                           }
                           return label;
                         });

struct LayoutCase {
  const char* label;
  std::vector<std::uint8_t> bytes;
};

// A live mutex object of another layout: another build's, or glibc's
// pthread_mutex_t of either bitness as earlier builds made it.
TEST_F(NamedObjectTest, MutexOfAnotherLayoutIsRefusedAndLeftAsItIs) {
  const LayoutCase cases[] = {
      {"another magic", MutexBytes(0x12345678u, 1)},
      {"another layout version", MutexBytes(kMagic, 2)},
      {"a glibc mutex of x86-64", std::vector<std::uint8_t>(40, 0)},
      {"a glibc mutex of i686", std::vector<std::uint8_t>(24, 0)},
  };
  for (const LayoutCase& row : cases) {
    SCOPED_TRACE(row.label);
    const std::string name = "layout_" + std::to_string(::getpid());
    Squatter squatter(name, row.bytes, 0600, ::geteuid());
    ASSERT_TRUE(squatter.ok());
    EXPECT_EQ(kernel::CreateNamedMutex(name.c_str()), nullptr);
    EXPECT_TRUE(squatter.Untouched());
  }
}

}  // namespace
}  // namespace platformtest
