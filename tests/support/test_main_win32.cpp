// The main of the test programs on Windows: GoogleTest's, then the wait for
// threads still starting (thread_starts.h) before the program ends.
#include <gtest/gtest.h>

#include "support/thread_starts.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  testsupport::AwaitThreadStarts();
  return result;
}
