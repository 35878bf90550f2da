// A service's named objects under Windows, through the driver: modules of
// one service (same name, same pid) share one mutex and one block, in one
// process and across processes; a process killed in the middle of a command
// leaves the service to the others; once every holder is gone the next block
// is fresh; a service name cannot move the objects out of the session's
// namespace; and a name taken by an object of another kind leaves the
// service without that object but working.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "service_objects.h"
#include "support/driver_env.h"

namespace {

using wintest::HookedModule;
using wintest::ServiceObjectName;

// ShortUnique: a service-name suffix of at most 8 characters that no other
// test process uses at the same time.
std::string ShortUnique() {
  static std::atomic<unsigned> counter{0};
  char text[16];
  std::snprintf(text, sizeof text, "%lu%02u", static_cast<unsigned long>(GetCurrentProcessId() % 100000),
                counter.fetch_add(1) % 100);
  return text;
}

long RunChild(const std::vector<std::string>& roleAndArgs) {
  std::string error;
  const long code = wintest::RunChild(roleAndArgs, &error);
  if (code == -1) ADD_FAILURE() << error;
  return code;
}

TEST(SharedServiceTest, TwoModulesInOneProcessShareOneBlockAndOneMutex) {
  const std::string service = testsupport::UniqueServiceName();
  HookedModule first;
  HookedModule second;
  ASSERT_GE(first.Ready(service), 0);
  ASSERT_GE(second.Ready(service), 0);

  // Each command's register requests run while the service's mutex, under
  // its plain Windows name, is held.
  const std::string mutexName = ServiceObjectName("mutex", service);
  std::vector<bool> heldDuringRequests;
  auto probe = [&] { heldDuringRequests.push_back(wintest::HeldElsewhere(mutexName)); };
  first.Board().SetHook(probe);
  second.Board().SetHook(probe);

  std::uint32_t caps[2] = {0, 0};
  ASSERT_EQ(first.Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u);
  EXPECT_NE(wintest::CountWrites(first.Board()), 0u) << "the first user runs the first-use reset";
  ASSERT_EQ(second.Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u);
  EXPECT_EQ(wintest::CountWrites(second.Board()), 0u)
      << "the second module repeated the reset: it does not share the first one's block";

  ASSERT_FALSE(heldDuringRequests.empty());
  for (bool held : heldDuringRequests) EXPECT_TRUE(held);
  first.Board().SetHook(nullptr);
  second.Board().SetHook(nullptr);
  EXPECT_FALSE(wintest::HeldElsewhere(mutexName)) << "the mutex stays held after the command";
}

TEST(SharedServiceTest, TwoProcessesShareOneBlockAndTheNextIsFresh) {
  const std::string service = testsupport::UniqueServiceName();
  {
    HookedModule here;
    ASSERT_GE(here.Ready(service), 0);
    // The child is the first to use the service: it runs the reset and marks
    // the shared record, which this process then sees.
    EXPECT_EQ(RunChild({"service-caps", service}), 1);
    std::uint32_t caps[2] = {0, 0};
    ASSERT_EQ(here.Caps(caps), SIDE_OK);
    EXPECT_EQ(caps[0], 1u);
    EXPECT_EQ(wintest::CountWrites(here.Board()), 0u) << "the child's mark is not seen here";
    // A second child finds the block this process still holds.
    EXPECT_EQ(RunChild({"service-caps", service}), 0);
  }
  // Every holder is gone: the next user gets a fresh block and resets again.
  EXPECT_EQ(RunChild({"service-caps", service}), 1);
}

TEST(SharedServiceTest, ProcessKilledInACommandLeavesTheServiceToTheOthers) {
  const std::string service = testsupport::UniqueServiceName();
  HookedModule here;
  ASSERT_GE(here.Ready(service), 0);
  std::uint32_t caps[2] = {0, 0};
  ASSERT_EQ(here.Caps(caps), SIDE_OK);

  wintest::Event stalled(wintest::UniqueName("stalled"));
  ASSERT_NE(stalled.Handle(), nullptr);
  wintest::Child other;
  std::string error;
  ASSERT_TRUE(other.Start({"service-stall", service, stalled.Name()}, &error)) << error;
  ASSERT_TRUE(other.WaitFor(stalled)) << "the child did not reach its command";
  const std::string mutexName = ServiceObjectName("mutex", service);
  EXPECT_TRUE(wintest::HeldElsewhere(mutexName)) << "the child's command runs without the mutex";
  ASSERT_TRUE(other.Kill());

  caps[0] = 0;
  EXPECT_EQ(here.Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u);
  EXPECT_FALSE(wintest::HeldElsewhere(mutexName));
}

// A '\' in a service name would put the objects into another kernel
// namespace ("Global\"); the objects get the escaped name instead.
class ServiceNameTest : public testing::TestWithParam<const char*> {};

std::string Escaped(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '\\' ? std::string("%5C") : std::string(1, c);
  return out;
}

TEST_P(ServiceNameTest, ObjectsKeepTheSessionNamespace) {
  const std::string service = GetParam() + ShortUnique();
  ASSERT_LE(service.size(), 15u);
  HookedModule module;
  ASSERT_GE(module.Ready(service), 0);
  std::uint32_t caps[2] = {0, 0};
  ASSERT_EQ(module.Caps(caps), SIDE_OK);
  EXPECT_EQ(caps[0], 1u) << "the service got no shared block";

  for (const char* kind : {"mutex", "fm"}) {
    const bool isMutex = kind[0] == 'm';
    auto open = [&](const std::string& name) {
      return isMutex ? OpenMutexA(SYNCHRONIZE, FALSE, name.c_str())
                     : OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    };
    HANDLE escaped = open(ServiceObjectName(kind, Escaped(service)));
    EXPECT_NE(escaped, nullptr) << "no object " << ServiceObjectName(kind, Escaped(service));
    if (escaped != nullptr) CloseHandle(escaped);
    HANDLE raw = open(ServiceObjectName(kind, service));
    EXPECT_EQ(raw, nullptr) << ServiceObjectName(kind, service) << " reached the system as it is";
    if (raw != nullptr) CloseHandle(raw);
  }
}

INSTANTIATE_TEST_SUITE_P(Backslashes, ServiceNameTest,
                         testing::Values("Global\\", "Local\\", "\\", "a\\..\\"));

TEST(ServiceNameApartTest, EscapedLookalikeIsAnotherService) {
  const std::string unique = ShortUnique();
  HookedModule withBackslash;
  HookedModule lookalike;
  ASSERT_GE(withBackslash.Ready("a\\b" + unique), 0);
  ASSERT_GE(lookalike.Ready("a%5Cb" + unique), 0);
  std::uint32_t caps[2] = {0, 0};
  ASSERT_EQ(withBackslash.Caps(caps), SIDE_OK);
  ASSERT_EQ(lookalike.Caps(caps), SIDE_OK);
  EXPECT_NE(wintest::CountWrites(lookalike.Board()), 0u) << "the lookalike found the other service's block";
}

// A name already taken by an object of another kind (here an event) makes
// the system refuse that object. Without a block the service is not
// available; without a mutex it runs no command at all (never one
// unlocked). The next naming of the services tries again.
struct SquattedCase {
  const char* kind;
  std::int32_t statusWhileSquatted;
  std::uint32_t availableWhileSquatted;
};

class SquattedNameTest : public testing::TestWithParam<SquattedCase> {};

TEST_P(SquattedNameTest, ServiceWorksWithoutTheObjectAndRetries) {
  const std::string service = testsupport::UniqueServiceName();
  const std::string mutexName = ServiceObjectName("mutex", service);
  HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, ServiceObjectName(GetParam().kind, service).c_str());
  ASSERT_NE(squatter, nullptr);
  HookedModule module;
  ASSERT_GE(module.Ready(service), 0);
  std::uint32_t caps[2] = {9, 9};
  EXPECT_EQ(module.Caps(caps), GetParam().statusWhileSquatted);
  EXPECT_EQ(caps[0], GetParam().availableWhileSquatted);
  CloseHandle(squatter);

  ASSERT_GE(module.Module().NameServices({{service, 1}}), 0);
  std::vector<bool> heldDuringRequests;
  module.Board().SetHook([&] { heldDuringRequests.push_back(wintest::HeldElsewhere(mutexName)); });
  EXPECT_EQ(module.Caps(caps), SIDE_OK);
  module.Board().SetHook(nullptr);
  EXPECT_EQ(caps[0], 1u);
  ASSERT_FALSE(heldDuringRequests.empty());
  for (bool held : heldDuringRequests) EXPECT_TRUE(held);
}

void PrintTo(const SquattedCase& squatted, std::ostream* out) { *out << squatted.kind; }

INSTANTIATE_TEST_SUITE_P(Objects, SquattedNameTest,
                         testing::Values(SquattedCase{"mutex", ERR_SERVICE_LOCKED_OUT, 9},
                                         SquattedCase{"fm", SIDE_OK, 0}));

}  // namespace
