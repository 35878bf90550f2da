// The Win32 test program: GoogleTest, or a child role when started as
// `<exe> --child <role> ...` by one of the tests that need a second process.
#include <gtest/gtest.h>

#include "child_process.h"
#include "child_roles.h"
#include "support/thread_starts.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  if (wintest::ChildMain(argc, argv, wintest::kChildRoles, wintest::kChildRoleCount, &exitCode)) {
    return exitCode;
  }
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  testsupport::AwaitThreadStarts();
  return result;
}
