/*
 * Builds names for the shared memory objects of a test and remembers them, so that TearDown can
 * look each one up under /dev/shm, report a survivor and unlink it. A test must therefore close
 * its handles before its body ends.
 */
#include "named_object_test.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace platformtest {

std::string ShmPath(const std::string& fileName) { return "/dev/shm/" + fileName; }

bool ShmExists(const std::string& fileName) {
  struct stat status {};
  return ::lstat(ShmPath(fileName).c_str(), &status) == 0;
}

bool AllZero(const void* at, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

std::string NamedObjectTest::Unique(const std::string& stem) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test) {
    // A parameterised test's name holds a slash: A/0 becomes A_0. The cast keeps negative chars
    // out of isalnum.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  std::string name = stem + "_" + test + "_" + std::to_string(::getpid());
  files_.push_back(name);
  return name;
}

void NamedObjectTest::TearDown() {
  for (const std::string& file : files_) {
    EXPECT_FALSE(ShmExists(file)) << file << " outlived its last holder";
    ::shm_unlink(("/" + file).c_str());
  }
}

}  // namespace platformtest
