// A C++ exception thrown by the base module's callback while a command
// holds the service: the command fails with a status, and the service is
// free again for every process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "caps_probe.h"
#include "support/child_exit.h"

namespace dactest {
namespace {

// ThrowingBase: a base module over a board that throws from its callback
// once it is told to.
struct ThrowingBase {
  SideBaseObject head;
  emu::Board* board;
  bool throwNext;
};

std::int32_t ThrowingEntry(void* object, std::uint32_t, std::uint32_t op, RegRequest* request) {
  auto* base = static_cast<ThrowingBase*>(object);
  if (base->throwNext) {
    base->throwNext = false;
    throw std::runtime_error("the base module's callback failed");
  }
  return base->board->Handle(op, request);
}

// CommandEndsInChild: whether a child process that sets up service `name`
// on its own board finishes one DACCMD_GET_STATUS within 10 s; a child
// that does not is killed.
bool CommandEndsInChild(const std::string& name) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    auto env = SameService(name, BoardAt());
    std::uint32_t words[2] = {};
    if (env->Caps(words) != SIDE_OK) _exit(2);
    _exit(env->Command(DACCMD_GET_STATUS, words) == SIDE_OK ? 0 : 1);
  }
  return testsupport::ChildExitedZero(child);
}

TEST(DacDispatchException, ACallbackThatThrowsFailsTheCommandAndLeavesTheServiceFree) {
  auto env = StartedModule();
  ThrowingBase base{};
  base.head = *static_cast<const SideBaseObject*>(env->Board().BaseObject());
  base.board = &env->Board();
  base.throwNext = true;
  ASSERT_EQ(env->Module().Attach(&base, ThrowingEntry, "DAC0"), SIDE_OK);

  std::uint32_t word = kUntouched;
  EXPECT_LT(env->Command(DACCMD_GET_STATUS, &word), 0) << "the command must fail";
  EXPECT_TRUE(CommandEndsInChild(env->ServiceName()))
      << "another process could not run a command after the exception";
  EXPECT_EQ(env->Command(DACCMD_GET_STATUS, &word), SIDE_OK);
}

}  // namespace
}  // namespace dactest
