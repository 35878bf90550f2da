// Calls that cannot succeed answer a failure value and change nothing.
#include <cstdint>
#include <string>

#include "named_object_test.h"
#include "sidedrv/platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;

using MisuseTest = NamedObjectTest;

TEST_F(MisuseTest, CreatesWithoutAUsableNameOrSizeFail) {
  const std::string tooLong(300, 'n');  // more than one file name can hold
  const std::string escapesTooLong = "fm_" + std::string(100, '/');  // 303 once escaped
  EXPECT_EQ(kernel::CreateNamedMutex(nullptr), nullptr);
  EXPECT_EQ(kernel::CreateNamedMutex(""), nullptr);
  EXPECT_EQ(kernel::CreateNamedMutex(tooLong.c_str()), nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping(nullptr, 70).handle, nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping("", 70).handle, nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping(tooLong.c_str(), 70).handle, nullptr);
  EXPECT_EQ(kernel::CreateNamedMapping(escapesTooLong.c_str(), 70).handle, nullptr);
  const std::string name = Unique("fm");
  EXPECT_EQ(kernel::CreateNamedMapping(name.c_str(), 0).handle, nullptr);
  EXPECT_FALSE(ShmExists(name)) << "a refused create leaves nothing behind";
}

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
  EXPECT_EQ(kernel::CreateNamedMapping(mutexName.c_str(), 70).handle, nullptr)
      << "a name held as a mutex is no block";
  EXPECT_EQ(kernel::CreateNamedMutex(blockName.c_str()), nullptr)
      << "a name held as a block is no mutex";

  void* view = kernel::MapWholeView(mapping.handle);
  ASSERT_NE(view, nullptr);
  int notAView = 0;
  EXPECT_FALSE(kernel::UnmapView(&notAView));
  EXPECT_FALSE(kernel::UnmapView(nullptr));
  EXPECT_TRUE(kernel::UnmapView(view));
  EXPECT_FALSE(kernel::UnmapView(view)) << "a view is unmapped once";

  EXPECT_TRUE(kernel::CloseKernelHandle(mutex));
  EXPECT_TRUE(kernel::CloseKernelHandle(mapping.handle));
  EXPECT_FALSE(kernel::CloseKernelHandle(mutex)) << "a handle is closed once";
  EXPECT_FALSE(kernel::CloseKernelHandle(nullptr));
  EXPECT_EQ(kernel::WaitMutex(mutex), kernel::WaitOutcome::Failed) << "a closed handle is dead";
}

}  // namespace
}  // namespace platformtest
