// Out of memory inside the driver: the Nth allocation that the driver makes
// while it runs an entry point fails, for N = 0, 1, 2, ... until a whole
// set-up and command goes through without meeting the failure. Whatever N,
// no exception leaves the driver, each entry point answers a status, a
// service left without its shared state says why and runs no command
// unguarded, the service mutex is free for the next process, and nothing
// is left in /dev/shm once the module is destroyed.
//
// This program replaces the global operator new and delete: the driver's
// allocations come here, and only those made while the test has armed the
// failure (around its calls into the driver, not in the board's callback)
// count.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "emu/board.h"
#include "support/child_exit.h"
#include "support/driver_env.h"

namespace {

// How many more allocations succeed before one fails; negative: none fails.
thread_local long allocationsBeforeFailure = -1;
thread_local bool armed = false;

bool FailThisOne() {
  if (!armed || allocationsBeforeFailure < 0) return false;
  if (allocationsBeforeFailure-- > 0) return false;
  return true;  // fails once, then allocationsBeforeFailure is -1
}

void* Allocate(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

}  // namespace

void* operator new(std::size_t size) {
  void* memory = FailThisOne() ? nullptr : Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return FailThisOne() ? nullptr : Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
// These are the replacements' own pairs: what their operator new takes
// from malloc their operator delete gives back to free, which GCC cannot
// see through the replacement.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Armed: the failure counts for the calls made while it lives.
struct Armed {
  Armed() { armed = true; }
  ~Armed() { armed = false; }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

// Board callbacks run with the failure disarmed: they are the host's.
struct BaseWithBoard {
  SideBaseObject head;
  emu::Board* board;
};

std::int32_t Unarmed(void* object, std::uint32_t, std::uint32_t op, RegRequest* request) {
  const bool was = armed;
  armed = false;
  const std::int32_t result = static_cast<BaseWithBoard*>(object)->board->Handle(op, request);
  armed = was;
  return result;
}

// The driver's messages through the shell library.
std::vector<std::string> shellLines;
void KeepLine(void*, std::int32_t, const char*, const char* text) {
  const bool was = armed;
  armed = false;
  shellLines.emplace_back(text);
  armed = was;
}

constexpr std::uint32_t kPid = 4660;

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// CommandEndsInChild: whether a child process that sets up service `name`
// on a board of its own gets through one DACCMD_GET_STATUS within 10 s
// (the mutex is free); a child that does not is killed.
bool CommandEndsInChild(const std::string& name) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    emu::BoardConfig config;
    config.pid = kPid;
    emu::Board board(config);
    host::ModuleHandle module(testsupport::Driver());
    module.CreateAuto(nullptr, nullptr);
    module.Attach(board.BaseObject(), &emu::Board::BaseEntry, "DAC0");
    module.NameServices({{name, 1}});
    // The availability query finds the blocks the status read addresses.
    std::uint32_t caps[2] = {0, 0};
    module.Service(1, SVC_CMD_GETCAPS, caps);
    std::uint32_t status = 0;
    const bool ran = module.Service(1, DACCMD_GET_STATUS, &status) == SIDE_OK;
    module.Destroy();
    _exit(ran ? 0 : 1);
  }
  return testsupport::ChildExitedZero(child);
}

TEST(DriverAllocationFailure, EndsWithAStatusFreesTheMutexAndLeavesNothingBehind) {
  const host::DriverLibrary& driver = testsupport::Driver();
  ASSERT_NE(driver.setShellSink, nullptr);
  driver.setShellSink(KeepLine, nullptr);
  long failed = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    shellLines.clear();
    const std::string name = testsupport::UniqueServiceName();
    emu::BoardConfig config;
    config.pid = kPid;
    emu::Board board(config);
    BaseWithBoard base{*static_cast<const SideBaseObject*>(board.BaseObject()), &board};
    // Every block the driver is given is made before the failure is armed.
    SideAttachBlock attach{};
    attach.baseObject = &base;
    attach.baseEntry = Unarmed;
    std::strcpy(attach.name, "DAC0");
    ServiceListEntry service{};
    std::strncpy(service.name, name.c_str(), sizeof service.name - 1);
    service.serviceIndex = 1;
    SideServiceListBlock list{1, 0, &service};
    std::uint32_t caps[2] = {0, 0};
    SideServiceBlock capsCommand{SIDE_HANDLE_WORD(1, ACCESS_NORMAL), 0, SVC_CMD_GETCAPS, caps};
    std::uint32_t status = 0;
    SideServiceBlock statusCommand{SIDE_HANDLE_WORD(1, ACCESS_NORMAL), 0, DACCMD_GET_STATUS, &status};

    void* module = nullptr;
    std::int32_t created = 0;
    std::int32_t named = 0;
    std::int32_t capsStatus = 0;
    std::int32_t commandStatus = 0;
    allocationsBeforeFailure = n;
    {
      const Armed armedNow;
      EXPECT_NO_THROW({
        created = driver.initAuto(&module, nullptr, nullptr, nullptr);
        if (module != nullptr) {
          driver.entry(module, nullptr, SIDE_CMD_ATTACH, &attach);
          named = driver.entry(module, nullptr, SIDE_CMD_SETSERVICES, &list);
          capsStatus = driver.entry(module, nullptr, SIDE_CMD_SERVICE, &capsCommand);
          commandStatus = driver.entry(module, nullptr, SIDE_CMD_SERVICE, &statusCommand);
        }
      });
    }
    const bool metTheFailure = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    if (!metTheFailure) {
      // The whole run fits in n allocations: every later n is the same.
      EXPECT_EQ(caps[0], 1u);
      EXPECT_EQ(commandStatus, SIDE_OK);
      driver.entry(module, nullptr, SIDE_CMD_DESTROY, nullptr);
      break;
    }
    ++failed;
    if (module == nullptr) {
      EXPECT_EQ(created, ERR_NO_MEMORY) << "a creation that failed answers its status";
      continue;
    }
    EXPECT_EQ(named, SIDE_OK);
    const bool ready = capsStatus == SIDE_OK && caps[0] == 1;
    if (!ready) {
      // The service lacks its mutex or its block, and says which and why.
      bool said = false;
      for (const std::string& line : shellLines) {
        said = said || (line.find(name) != std::string::npos &&
                        line.find("Cannot allocate memory (ENOMEM)") != std::string::npos);
      }
      EXPECT_TRUE(said) << "no report of the failed allocation";
      // Without its mutex no command runs at all.
      if (capsStatus != SIDE_OK) {
        EXPECT_EQ(capsStatus, ERR_SERVICE_LOCKED_OUT);
        EXPECT_EQ(commandStatus, ERR_SERVICE_LOCKED_OUT);
      }
    } else {
      EXPECT_EQ(commandStatus, SIDE_OK);
    }
    EXPECT_TRUE(CommandEndsInChild(name)) << "the service mutex was left held";
    driver.entry(module, nullptr, SIDE_CMD_DESTROY, nullptr);
    const std::string suffix = name + "_" + std::to_string(kPid);
    EXPECT_FALSE(Exists("/dev/shm/mutex_" + suffix)) << "the mutex object was left behind";
    EXPECT_FALSE(Exists("/dev/shm/fm_" + suffix)) << "the shared block was left behind";
    ASSERT_LT(n, 10000) << "the set-up never got through";
  }
  driver.setShellSink(nullptr, nullptr);
  EXPECT_GT(failed, 0) << "no allocation of the driver's was made to fail";
}

}  // namespace
