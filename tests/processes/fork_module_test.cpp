// A child made by fork() from a process that holds a module may use that
// module: base command 1 works, its commands and its parent's exclude each
// other, and the service's objects end only when the last of both lets go.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support/driver_env.h"
#include "support/hooked_board.h"

namespace proctest {
namespace {

// ServiceObjects: how many of the service's named objects (its mutex and
// its block) are in /dev/shm.
int ServiceObjects(const std::string& service) {
  int found = 0;
  DIR* dir = ::opendir("/dev/shm");
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.rfind("fm_" + service + "_", 0) == 0 || file.rfind("mutex_" + service + "_", 0) == 0) {
      ++found;
    }
  }
  ::closedir(dir);
  return found;
}

// A byte link between the test and its child; every wait is bounded.
bool Put(int fd, char message) { return ::write(fd, &message, 1) == 1; }
bool Get(int fd, char expected, int timeoutMs = 20000) {
  pollfd ready{fd, POLLIN, 0};
  char got = 0;
  return ::poll(&ready, 1, timeoutMs) == 1 && ::read(fd, &got, 1) == 1 && got == expected;
}

class ForkedModule {
 public:
  ForkedModule() : module_(testsupport::Driver()) {}
  bool SetUp(const std::string& name) {
    return module_.CreateData(nullptr, {}) == 0xFFFF &&
           module_.Attach(board_.BaseObject(), &emu::Board::BaseEntry, "DAC0") == SIDE_OK &&
           module_.NameServices({{name, 1}}) == SIDE_OK;
  }
  // Caps: base command 1's status; its register requests in *requests.
  std::int32_t Caps(std::uint32_t* available, std::size_t* requests) {
    std::uint32_t words[2] = {};
    board_.ClearTrace();
    const std::int32_t status = module_.Service(1, SVC_CMD_GETCAPS, words);
    *available = words[0];
    *requests = board_.Requests().size();
    return status;
  }
  std::int32_t Command() {
    std::uint32_t lead = 0;
    return module_.Service(1, DACCMD_GET_LEAD, &lead);
  }
  // Hold runs a command whose first register request calls `inside`.
  std::int32_t Hold(const std::function<void()>& inside) {
    bool entered = false;
    board_.SetHook([&] {
      if (!entered) {
        entered = true;
        inside();
      }
    });
    const std::int32_t status = Command();
    board_.SetHook(nullptr);
    return status;
  }
  void Destroy() { module_.Destroy(); }

 private:
  testsupport::HookedBoard board_;
  host::ModuleHandle module_;
};

// CommandWaits: true if a command of `module`, started now, is still
// waiting after 300 ms and runs (with SIDE_OK) once `release` is called.
bool CommandWaits(ForkedModule& module, const std::function<void()>& release) {
  std::atomic<bool> done{false};
  std::int32_t status = -1;
  std::thread command([&] {
    status = module.Command();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool waited = !done;
  release();
  command.join();
  return waited && status == SIDE_OK;
}

struct Order {
  const char* label;
  bool parentLetsGoFirst;
};

class ForkModuleTest : public ::testing::TestWithParam<Order> {};

TEST_P(ForkModuleTest, ChildUsesItsParentsModuleSerialisedAndTheObjectsEndWithTheLastOfBoth) {
  const std::string name = testsupport::UniqueServiceName();
  ForkedModule parent;
  ASSERT_TRUE(parent.SetUp(name));
  std::uint32_t available = 0;
  std::size_t requests = 0;
  ASSERT_EQ(parent.Caps(&available, &requests), SIDE_OK);
  ASSERT_EQ(available, 1u);

  int down[2];
  int up[2];
  ASSERT_EQ(::pipe(down), 0);
  ASSERT_EQ(::pipe(up), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child: the same module, now its own.
    std::uint32_t seen = 0;
    std::size_t made = 0;
    if (parent.Caps(&seen, &made) != SIDE_OK || seen != 1) ::_exit(1);
    if (made >= 30) ::_exit(2);  // reset again: not the parent's block
    if (!Put(up[1], 'c')) ::_exit(3);
    // The child holds the service; the parent's command must wait.
    if (parent.Hold([&] { Put(up[1], 'h'), Get(down[0], 'g'); }) != SIDE_OK) ::_exit(4);
    // The parent holds it; the child's command must wait.
    if (!Get(down[0], 'p')) ::_exit(5);
    if (!CommandWaits(parent, [&] { Put(up[1], 'r'); })) ::_exit(6);
    if (GetParam().parentLetsGoFirst && !Get(down[0], 'x')) ::_exit(7);
    parent.Destroy();
    ::_exit(0);
  }
  ASSERT_TRUE(Get(up[0], 'c')) << "base command 1 in the child";
  ASSERT_TRUE(Get(up[0], 'h'));
  EXPECT_TRUE(CommandWaits(parent, [&] { Put(down[1], 'g'); }))
      << "the parent's command ran while the child held the service";
  // The child's command must wait while the parent holds the service (the
  // child checks that, then lets the parent go on).
  bool childWaited = false;
  EXPECT_EQ(parent.Hold([&] {
    Put(down[1], 'p');
    childWaited = Get(up[0], 'r');
  }),
            SIDE_OK);
  EXPECT_TRUE(childWaited);
  if (GetParam().parentLetsGoFirst) {
    parent.Destroy();
    EXPECT_EQ(ServiceObjects(name), 2) << "the objects end while the child still holds them";
    Put(down[1], 'x');
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child failed at step " << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  if (!GetParam().parentLetsGoFirst) {
    EXPECT_EQ(ServiceObjects(name), 2) << "the child's ending took the parent's objects";
    parent.Destroy();
  }
  EXPECT_EQ(ServiceObjects(name), 0) << "the objects outlive their last holder";
  for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
}

constexpr Order kOrders[] = {{"parent_lets_go_first", true}, {"child_lets_go_first", false}};
INSTANTIATE_TEST_SUITE_P(Orders, ForkModuleTest, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
}  // namespace proctest
