// How long named objects live across processes: an owner that ends while it
// holds the mutex, holders killed outright, leftovers in /dev/shm that no
// process holds, and processes opening and closing at the same moment.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;
using kernel::WaitOutcome;

constexpr std::uint32_t kBlockSize = 70;

enum class Ending { ThreadReturns, ProcessExits, ProcessKilled };

struct EndingCase {
  const char* label;
  Ending ending;
  bool othersHold;  // another process holds the objects when the owner ends
};

constexpr EndingCase kEndings[] = {
    {"owning thread returns", Ending::ThreadReturns, true},
    {"owning process exits", Ending::ProcessExits, true},
    {"owning process killed", Ending::ProcessKilled, true},
    {"only holder killed", Ending::ProcessKilled, false},
};

class OwnerEndsTest : public NamedObjectTest, public ::testing::WithParamInterface<EndingCase> {};

// TakeAndMark opens both objects, takes the mutex and marks the block: what
// the owner does before it ends. A thread then closes its handles (it stays
// the owner); a process that ends lets go of them by ending. Answers 0 or
// the step that failed.
int TakeAndMark(const std::string& mutexName, const std::string& blockName, bool close) {
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(mutexName.c_str());
  const kernel::MappingResult mapping = kernel::CreateNamedMapping(blockName.c_str(), kBlockSize);
  if (mutex == nullptr || mapping.handle == nullptr) return 1;
  auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(mapping.handle));
  if (block == nullptr) return 2;
  if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired) return 3;
  block[0] = 0x77;
  if (close && !(kernel::UnmapView(block) && kernel::CloseKernelHandle(mapping.handle) &&
                 kernel::CloseKernelHandle(mutex))) {
    return 4;
  }
  return 0;
}

TEST_P(OwnerEndsTest, NextWaiterTakesTheMutexOverAndTheObjectsEndWithTheirLastHolder) {
  const EndingCase& row = GetParam();
  const std::string mutexName = Unique("mutex");
  const std::string blockName = Unique("fm");

  kernel::KernelHandle mutex = nullptr;
  kernel::MappingResult mapping;
  std::uint8_t* block = nullptr;
  if (row.othersHold) {
    mutex = kernel::CreateNamedMutex(mutexName.c_str());
    mapping = kernel::CreateNamedMapping(blockName.c_str(), kBlockSize);
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(mapping.handle, nullptr);
    block = static_cast<std::uint8_t*>(kernel::MapWholeView(mapping.handle));
    ASSERT_NE(block, nullptr);
  }

  if (row.ending == Ending::ThreadReturns) {
    int taken = -1;
    std::thread owner([&] { taken = TakeAndMark(mutexName, blockName, true); });
    owner.join();
    ASSERT_EQ(taken, 0);
  } else {
    ChildProcess owner([&](const Link& link) {
      const int taken = TakeAndMark(mutexName, blockName, false);
      if (taken != 0) return taken;
      if (!link.Send('h')) return 5;
      if (row.ending == Ending::ProcessKilled) link.Expect('-');  // killed while waiting
      return 0;
    });
    ASSERT_TRUE(owner.link().Expect('h'));
    if (row.ending == Ending::ProcessKilled) {
      owner.Kill();
    } else {
      ASSERT_EQ(owner.Wait(), 0);
    }
  }

  if (row.othersHold) {
    EXPECT_EQ(kernel::WaitMutex(mutex), WaitOutcome::Abandoned) << "the wait takes the mutex over";
    EXPECT_EQ(block[0], 0x77) << "the owner's change outlives it";
    EXPECT_EQ(kernel::WaitMutex(mutex), WaitOutcome::Acquired) << "and its new owner may retake it";
    EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
    EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
    EXPECT_FALSE(kernel::ReleaseNamedMutex(mutex));
    EXPECT_TRUE(kernel::UnmapView(block));
    EXPECT_TRUE(kernel::CloseKernelHandle(mapping.handle));
    EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
  }
  // A process that ends lets go of all it held: only the objects of a
  // killed sole holder stay behind, as leftovers.
  const bool leftover = !row.othersHold;
  EXPECT_EQ(ShmExists(blockName), leftover);
  EXPECT_EQ(ShmExists(mutexName), leftover);

  mapping = kernel::CreateNamedMapping(blockName.c_str(), kBlockSize);
  mutex = kernel::CreateNamedMutex(mutexName.c_str());
  ASSERT_NE(mapping.handle, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(mapping.alreadyExisted) << "once every holder is gone the next create is fresh";
  block = static_cast<std::uint8_t*>(kernel::MapWholeView(mapping.handle));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, kBlockSize));
  EXPECT_TRUE(kernel::UnmapView(block));
  EXPECT_EQ(kernel::WaitMutex(mutex), WaitOutcome::Acquired) << "a fresh mutex is not abandoned";
  EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
  EXPECT_TRUE(kernel::CloseKernelHandle(mapping.handle));
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

INSTANTIATE_TEST_SUITE_P(Endings, OwnerEndsTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& row) {
                           std::string label = row.param.label;
                           for (char& c : label) {
                             if (c == ' ') c = '_';
                           }
                           return label;
                         });

using LeftoverTest = NamedObjectTest;

// MakeLeftover puts an object that no process holds into /dev/shm, as a
// crashed holder of the same user would leave it: mode 0600, but the wrong
// size and every byte 0xFF. (Objects of another mode or user are never
// used: foreign_object_test.cpp.)
void MakeLeftover(const std::string& name, std::size_t size) {
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<unsigned char> garbage(size, 0xFF);
  ASSERT_EQ(::write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
  ::close(fd);
}

TEST_F(LeftoverTest, BlockNobodyHoldsIsTakenAsAbsent) {
  const std::string name = Unique("fm");
  MakeLeftover(name, 4096);
  const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(made.handle, nullptr);
  EXPECT_FALSE(made.alreadyExisted) << "the caller creates it";
  struct stat status {};
  ASSERT_EQ(::stat(ShmPath(name).c_str(), &status), 0);
  EXPECT_EQ(status.st_size, off_t{kBlockSize});
  void* block = kernel::MapWholeView(made.handle);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, kBlockSize)) << "nothing of the leftover shows";
  kernel::UnmapView(block);
  kernel::CloseKernelHandle(made.handle);
}

TEST_F(LeftoverTest, MutexNobodyHoldsIsMadeAfresh) {
  const std::string name = Unique("mutex");
  MakeLeftover(name, 64);  // all ones: "owned" by no thread that exists
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(kernel::WaitMutex(mutex), WaitOutcome::Acquired);
  EXPECT_TRUE(kernel::ReleaseNamedMutex(mutex));
  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
}

using OpenCloseRaceTest = NamedObjectTest;

// Several processes open and close the same objects as fast as they can.
// While a process holds an object, the name must name that very object (a
// process must never hold a copy that the others can no longer find), and a
// block that a process is told it created must be fresh.
TEST_F(OpenCloseRaceTest, HoldersAlwaysShareTheObjectTheNameNames) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 300;
  constexpr std::uint32_t kSlotsSize = 8 * kProcesses;
  const std::string mutexName = Unique("mutex");
  const std::string blockName = Unique("fm");

  auto round = [&](int slot, int index) -> int {
    kernel::KernelHandle mutex = kernel::CreateNamedMutex(mutexName.c_str());
    const kernel::MappingResult mapping = kernel::CreateNamedMapping(blockName.c_str(), kSlotsSize);
    if (mutex == nullptr || mapping.handle == nullptr) return 10;
    auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(mapping.handle));
    if (block == nullptr) return 11;
    std::uint8_t* mine = block + 8 * slot;
    if (!mapping.alreadyExisted && !AllZero(mine, 8)) return 12;  // "created" but not fresh
    const std::uint64_t token =
        (std::uint64_t{static_cast<std::uint32_t>(slot)} << 32) | static_cast<std::uint32_t>(index + 1);
    std::memcpy(mine, &token, sizeof token);

    const int raw = ::shm_open(("/" + blockName).c_str(), O_RDWR, 0);
    if (raw < 0) return 13;  // the name is gone while this process holds the block
    void* byName = ::mmap(nullptr, kSlotsSize, PROT_READ, MAP_SHARED, raw, 0);
    ::close(raw);
    if (byName == MAP_FAILED) return 14;
    const bool same = std::memcmp(static_cast<std::uint8_t*>(byName) + 8 * slot, &token, sizeof token) == 0;
    ::munmap(byName, kSlotsSize);
    if (!same) return 15;  // the name names another block than the one held
    const int rawMutex = ::shm_open(("/" + mutexName).c_str(), O_RDONLY, 0);
    if (rawMutex < 0) return 16;
    ::close(rawMutex);

    if (kernel::WaitMutex(mutex) != WaitOutcome::Acquired) return 17;
    if (!kernel::ReleaseNamedMutex(mutex)) return 18;
    const bool closed = index % 2 == 0
                            ? kernel::CloseKernelHandle(mapping.handle) && kernel::UnmapView(block)
                            : kernel::UnmapView(block) && kernel::CloseKernelHandle(mapping.handle);
    if (!closed || !kernel::CloseKernelHandle(mutex)) return 19;
    return 0;
  };

  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int slot = 0; slot < kProcesses; ++slot) {
    children.push_back(std::make_unique<ChildProcess>([&, slot](const Link& link) {
      if (!link.Send('r') || !link.Expect('g')) return 1;
      for (int index = 0; index < kRounds; ++index) {
        const int failed = round(slot, index);
        if (failed != 0) return failed;
      }
      return 0;
    }));
  }
  for (auto& child : children) ASSERT_TRUE(child->link().Expect('r'));
  for (auto& child : children) ASSERT_TRUE(child->link().Send('g'));
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
}

}  // namespace
}  // namespace platformtest
