// tests/platform/named_object_test.h - the fixture of the named-object tests:
// names that no other test program running at the same time uses, and the
// check that every object a test made is gone when it ends.
#ifndef TESTS_PLATFORM_NAMED_OBJECT_TEST_H
#define TESTS_PLATFORM_NAMED_OBJECT_TEST_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platformtest {

// ShmPath is the file of the shared memory object "/<fileName>".
std::string ShmPath(const std::string& fileName);
bool ShmExists(const std::string& fileName);
// AllZero tells whether `size` bytes at `at` are all zero.
bool AllZero(const void* at, std::size_t size);

class NamedObjectTest : public ::testing::Test {
 protected:
  // Unique answers "<stem>_<test>_<pid>" in plain characters, which stay as
  // they are in the system's name: its file is ShmPath(the same text).
  std::string Unique(const std::string& stem);
  // Track adds a file in /dev/shm that the test makes under another name.
  void Track(const std::string& fileName) { files_.push_back(fileName); }
  // TearDown checks that the test's objects ended with their last holder,
  // then removes whatever is left so that a failure does not leak.
  void TearDown() override;

 private:
  std::vector<std::string> files_;
};

}  // namespace platformtest

#endif  // TESTS_PLATFORM_NAMED_OBJECT_TEST_H
