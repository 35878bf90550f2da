// The Win32 named mapping: the first holder creates a zero-filled block,
// later ones open it (and are told so), all see the same bytes, and the
// block ends when its last holder lets go.
#include <gtest/gtest.h>

#include <cstdint>

#include "child_process.h"
#include "platform/kernel.h"

namespace {

namespace platform = sidedrv::platform;

constexpr std::uint32_t kBlockSize = 70;

// Block is one holder of a named block: its handle and its view.
struct Block {
  explicit Block(const std::string& name, std::uint32_t size = kBlockSize) {
    const platform::MappingResult result = platform::CreateNamedMapping(name.c_str(), size);
    handle = result.handle;
    alreadyExisted = result.alreadyExisted;
    if (handle != nullptr) view = static_cast<std::uint8_t*>(platform::MapWholeView(handle));
  }
  ~Block() { Close(); }
  void Close() {
    if (view != nullptr) platform::UnmapView(view);
    if (handle != nullptr) platform::CloseKernelHandle(handle);
    view = nullptr;
    handle = nullptr;
  }
  bool AllZero() const {
    for (std::uint32_t i = 0; i < kBlockSize; ++i) {
      if (view[i] != 0) return false;
    }
    return true;
  }
  platform::KernelHandle handle = nullptr;
  std::uint8_t* view = nullptr;
  bool alreadyExisted = false;
};

TEST(NamedMappingTest, SecondHolderOpensTheFirstHoldersBlock) {
  const std::string name = wintest::UniqueName("block");
  Block first(name);
  ASSERT_NE(first.view, nullptr);
  EXPECT_FALSE(first.alreadyExisted);
  EXPECT_TRUE(first.AllZero());
  first.view[0] = 0x11;
  first.view[kBlockSize - 1] = 0x22;

  Block second(name);
  ASSERT_NE(second.view, nullptr);
  EXPECT_TRUE(second.alreadyExisted);
  EXPECT_NE(second.view, first.view);
  EXPECT_EQ(second.view[0], 0x11);
  EXPECT_EQ(second.view[kBlockSize - 1], 0x22);
  second.view[1] = 0x33;
  EXPECT_EQ(first.view[1], 0x33);
}

TEST(NamedMappingTest, BlockEndsWithItsLastHolder) {
  const std::string name = wintest::UniqueName("block");
  {
    Block first(name);
    ASSERT_NE(first.view, nullptr);
    first.view[0] = 0x5A;
  }
  Block again(name);
  ASSERT_NE(again.view, nullptr);
  EXPECT_FALSE(again.alreadyExisted);
  EXPECT_TRUE(again.AllZero());
}

TEST(NamedMappingTest, NullArgumentsFail) {
  EXPECT_EQ(platform::MapWholeView(nullptr), nullptr);
  EXPECT_FALSE(platform::UnmapView(nullptr));
  EXPECT_EQ(platform::CreateNamedMapping(nullptr, kBlockSize).handle, nullptr);
}

}  // namespace
