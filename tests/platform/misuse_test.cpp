// Calls that cannot succeed answer a failure value and change nothing.
#include <cstdint>
#include <string>

#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;

using MisuseTest = NamedObjectTest;

// Both create calls must answer a null, empty or overlong name with a null handle. The
// 300-character name exceeds the 255 bytes that Linux allows for one file name.
TEST_F(MisuseTest, CreatesWithoutAUsableNameOrSizeFail) {
  const std::string tooLong(300, 'n');                               // more than one file name can hold
  // The raw name has only 103 characters and would fit. Each slash becomes the three characters
  // %2F, so the length is 3 + 100 * 3 = 303, and the limit has to be applied to the escaped form.
  const std::string escapesTooLong = "fm_" + std::string(100, '/');  // 303 once escaped
  EXPECT_EQ(kernel::CreateNamedMutex(nullptr), nullptr);
  EXPECT_EQ(kernel::CreateNamedMutex(""), nullptr);
  EXPECT_EQ(kernel::CreateNamedMutex(tooLong.c_str()), nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping(nullptr, 70).handle, nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping("", 70).handle, nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping(tooLong.c_str(), 70).handle, nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping(escapesTooLong.c_str(), 70).handle, nullptr);
  // This name is usable, so the zero size alone must cause the refusal.
  const std::string name = Unique("fm");
  EXPECT_EQ(kernel::CreateNamedMapping(name.c_str(), 0).handle, nullptr);
  EXPECT_FALSE(ShmExists(name)) << "a refused create leaves nothing behind";
}

// One handle of each kind is open at the same time, so the calls below get live handles of the
// wrong kind and not merely invalid values.
TEST_F(MisuseTest, HandlesAreUsedOnlyAsWhatTheyAre) {
  const std::string mutexName = Unique("mutex");
  const std::string blockName = Unique("fm");
  kernel::KernelHandle mutex = kernel::CreateNamedMutex(mutexName.c_str());
  const kernel::MappingResult mapping = kernel::CreateNamedMapping(blockName.c_str(), 70);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(mapping.handle, nullptr);

  EXPECT_EQ(kernel::MapWholeView(mutex), nullptr) << "a mutex has no view";
  EXPECT_EQ(kernel::WaitMutex(mapping.handle), kernel::WaitOutcome::Failed);
  EXPECT_FALSE(kernel::ReleaseNamedMutex(mapping.handle));
  EXPECT_EQ(kernel::WaitMutex(nullptr), kernel::WaitOutcome::Failed);
  EXPECT_FALSE(kernel::ReleaseNamedMutex(nullptr));
  EXPECT_EQ(kernel::MapWholeView(nullptr), nullptr);
  // Both names are still held by the handles above, so each create meets a live object of the
  // other kind.
  EXPECT_EQ(kernel::CreateNamedMapping(mutexName.c_str(), 70).handle, nullptr)
      << "a name held as a mutex is no block";
  EXPECT_EQ(kernel::CreateNamedMutex(blockName.c_str()), nullptr) << "a name held as a block is no mutex";

  void* view = kernel::MapWholeView(mapping.handle);
  ASSERT_NE(view, nullptr);
  // A readable address that MapWholeView did not return must be refused as well.
  int notAView = 0;
  EXPECT_FALSE(kernel::UnmapView(&notAView));
  EXPECT_FALSE(kernel::UnmapView(nullptr));
  EXPECT_TRUE(kernel::UnmapView(view));
  // On Linux munmap reports success even for a range with nothing mapped, so this failure cannot
  // come from munmap alone.
  EXPECT_FALSE(kernel::UnmapView(view)) << "a view is unmapped once";

  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
  EXPECT_TRUE(kernel::CloseKernelHandle(mapping.handle));
  EXPECT_FALSE(kernel::CloseKernelHandle(mutex)) << "a handle is closed once";
  EXPECT_FALSE(kernel::CloseKernelHandle(nullptr));
  EXPECT_EQ(kernel::WaitMutex(mutex), kernel::WaitOutcome::Failed) << "a closed handle is dead";
}

// Values that are no open handle, checked without a lock: none may be used,
// none may be followed into memory, and the open handles stay as they were.
TEST_F(MisuseTest, ValuesThatAreNoOpenHandleAreRefused) {
  // Closing and reopening under one name gives the stale value a live successor, which a check by
  // name or slot alone could mistake for it.
  const std::string name = Unique("mutex");
  kernel::KernelHandle closed = kernel::CreateNamedMutex(name.c_str());
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(kernel::CloseKernelHandle(closed));
  kernel::KernelHandle reopened = kernel::CreateNamedMutex(name.c_str());  // may reuse its slot
  ASSERT_NE(reopened, nullptr);
  // The take is held through the loop below, so that a stray release or an extra take by one of
  // the bad values shows up afterwards.
  ASSERT_EQ(kernel::WaitMutex(reopened), kernel::WaitOutcome::Acquired);

  int local = 0;
  const auto reopenedValue = reinterpret_cast<std::uintptr_t>(reopened);
  // Shifting all ones right by one clears the top bit, and the complement leaves just that bit:
  // 0x80000000 where pointers have 32 bits.
  constexpr std::uintptr_t kTopBit = ~(~std::uintptr_t{0} >> 1);
  const struct {
    const char* label;
    kernel::KernelHandle value;
  } kCases[] = {
      {"closed handle, its object open again", closed},
      {"address of a local", &local},
      {"small number", reinterpret_cast<kernel::KernelHandle>(std::uintptr_t{3})},
      {"all bits set", reinterpret_cast<kernel::KernelHandle>(~std::uintptr_t{0})},
      {"open handle, lowest bit flipped", reinterpret_cast<kernel::KernelHandle>(reopenedValue ^ 1u)},
      {"open handle, top bit flipped", reinterpret_cast<kernel::KernelHandle>(reopenedValue ^ kTopBit)},
  };
  // If the closed value were taken for the reopened handle, WaitMutex would nest and answer
  // Acquired here, as this thread already owns the mutex.
  for (const auto& row : kCases) {
    EXPECT_EQ(kernel::WaitMutex(row.value), kernel::WaitOutcome::Failed) << row.label;
    EXPECT_FALSE(kernel::ReleaseNamedMutex(row.value)) << row.label;
    EXPECT_EQ(kernel::MapWholeView(row.value), nullptr) << row.label;
    EXPECT_FALSE(kernel::CloseKernelHandle(row.value)) << row.label;
  }
  // Exactly one release may succeed. A failure here means a row gave the take away; a success on
  // the next line means a row added one.
  EXPECT_TRUE(kernel::ReleaseNamedMutex(reopened)) << "the open handle still holds its take";
  EXPECT_FALSE(kernel::ReleaseNamedMutex(reopened));
  EXPECT_TRUE(kernel::CloseKernelHandle(reopened));
}

}  // namespace
}  // namespace platformtest
