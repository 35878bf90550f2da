// Creation, attach and destruction of a module, seen through the exports
// and through the leading layout that the module object shares with the
// base module's own object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/driver_env.h"

namespace {

using testsupport::AttachedModule;
using testsupport::Driver;

// IdImage: identification data with an identity record in the first run
// (its size word is the data's size) and one in the second run that names
// the module.
std::vector<std::uint8_t> IdImage(std::uint32_t pid, std::uint16_t type, std::uint8_t version) {
  std::vector<std::uint8_t> image(40, 0);
  auto identity = [&](std::size_t at) {
    image[at] = 0x80;
    image[at + 2] = 14;
    image[at + 4] = static_cast<std::uint8_t>(image.size());
    std::memcpy(&image[at + 7], &pid, 4);
    std::memcpy(&image[at + 11], &type, 2);
    image[at + 13] = version;
  };
  identity(0);
  identity(20);  // behind the end tag at 18
  return image;
}

const SideBaseObject& Leading(void* module) { return *static_cast<SideBaseObject*>(module); }

TEST(Creation, WithoutDataOrRecordsAnswersTypeFFFF) {
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic);
    void* module = nullptr;
    const std::int32_t result = automatic ? Driver().initAuto(&module, nullptr, nullptr, nullptr)
                                          : Driver().initData(&module, nullptr, nullptr, 0);
    EXPECT_EQ(result, 0xFFFF);
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(Leading(module).name, "CMEZ_FFFFFFFF");
    EXPECT_EQ(Leading(module).pid, 0xFFFFFFFFu);
    EXPECT_EQ(Leading(module).lastError, 0);
    EXPECT_EQ(Leading(module).errorCount, 0);
    EXPECT_EQ(Driver().entry(module, nullptr, SIDE_CMD_DESTROY, nullptr), SIDE_OK);
  }
}

TEST(Creation, AnswersTheIdentifiedTypeAndNamesTheModuleAfterItsPid) {
  const auto image = IdImage(0x1234ABCDu, 0x55, 3);
  void* module = nullptr;
  char text[128];
  EXPECT_EQ(Driver().initAuto(&module, image.data(), text, nullptr), 0x55);
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(text, "type=0x55\nversion=0x3\npid=0x1234ABCD\n");
  EXPECT_STREQ(Leading(module).name, "CMEZ_1234ABCD");
  EXPECT_EQ(Leading(module).pid, 0x1234ABCDu);
  Driver().entry(module, nullptr, SIDE_CMD_DESTROY, nullptr);
}

TEST(Creation, ConflictingPidFailsAndLeavesTheOutPointerAlone) {
  const auto image = IdImage(7, 0x55, 1);
  const std::vector<InitRecord> records = {host::MakeRecord("pid", "8")};
  void* module = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Driver().initData(&module, image.data(), records.data(), 1), ERR_ID_MISMATCH);
  EXPECT_EQ(module, reinterpret_cast<void*>(0x1));
}

TEST(Creation, ConfiguredTypeIsAnsweredAndTheOutPointerTellsSuccess) {
  // A configured type of 0 or below is still a success: only the out
  // pointer tells the caller.
  for (const char* mez : {"300", "0", "-2"}) {
    SCOPED_TRACE(mez);
    const std::vector<InitRecord> records = {host::MakeRecord("mez", mez)};
    void* module = nullptr;
    EXPECT_EQ(Driver().initData(&module, nullptr, records.data(), 1), std::stoi(mez));
    ASSERT_NE(module, nullptr);
    Driver().entry(module, nullptr, SIDE_CMD_DESTROY, nullptr);
  }
}

TEST(Creation, WithoutAPlaceForTheModuleNothingIsCreated) {
  EXPECT_EQ(Driver().initData(nullptr, nullptr, nullptr, 0), ERR_NULL_POINTER);
  EXPECT_EQ(Driver().initAuto(nullptr, nullptr, nullptr, nullptr), ERR_NULL_POINTER);
}

class AttachTest : public ::testing::Test {
 protected:
  std::int32_t AttachAs(const char* name, void* base) {
    SideAttachBlock block{};
    block.baseObject = base;
    block.baseEntry = &emu::Board::BaseEntry;
    std::memcpy(block.name, name, std::min(std::strlen(name), sizeof block.name));
    return env.Module().Entry(SIDE_CMD_ATTACH, &block);
  }
  AttachedModule env;
};

TEST_F(AttachTest, ModuleWithoutPidTakesTheBaseModulesPidOnce) {
  ASSERT_EQ(env.CreateAuto(nullptr, nullptr), 0xFFFF);
  env.Board().SetPid(42);
  ASSERT_EQ(AttachAs("DAC0", env.Board().BaseObject()), SIDE_OK);
  EXPECT_EQ(Leading(env.Module().Get()).pid, 42u);
  emu::Board other;
  other.SetPid(43);
  ASSERT_EQ(AttachAs("DAC1", other.BaseObject()), SIDE_OK);
  EXPECT_EQ(Leading(env.Module().Get()).pid, 42u) << "a second attach keeps the pid";
  EXPECT_STREQ(Leading(env.Module().Get()).name, "DAC1") << "but takes the new name";
}

TEST_F(AttachTest, ModuleWithPidKeepsIt) {
  const auto image = IdImage(0x99, 0x55, 1);
  ASSERT_EQ(env.CreateAuto(image.data(), nullptr), 0x55);
  ASSERT_EQ(AttachAs("DAC0", env.Board().BaseObject()), SIDE_OK);
  EXPECT_EQ(Leading(env.Module().Get()).pid, 0x99u);
  EXPECT_STREQ(Leading(env.Module().Get()).name, "DAC0");
}

TEST_F(AttachTest, LongNameIsCutTo31Characters) {
  ASSERT_EQ(env.CreateAuto(nullptr, nullptr), 0xFFFF);
  const std::string name(40, 'N');  // fills the 32-byte field without a NUL
  ASSERT_EQ(AttachAs(name.c_str(), env.Board().BaseObject()), SIDE_OK);
  EXPECT_EQ(std::string(Leading(env.Module().Get()).name), std::string(31, 'N'));
}

TEST_F(AttachTest, RequestsGoToTheAttachedBaseModule) {
  env.Ready();
  std::uint32_t status = 0;
  env.Board().SetDirect(env.Board().Config().dacBlock, 0, 0xA5A5);
  std::uint32_t caps[2];
  ASSERT_EQ(env.Caps(caps), SIDE_OK);
  ASSERT_EQ(env.Command(DACCMD_GET_STATUS, &status), SIDE_OK);
  EXPECT_EQ(status, 0xA5A5u);
  const auto requests = env.Board().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().op, static_cast<std::uint32_t>(REG_READ_DIRECT));
  EXPECT_EQ(requests.back().block, env.Board().Config().dacBlock);
}

TEST_F(AttachTest, ServiceNamedBeforeAttachReachesNoBaseModule) {
  ASSERT_EQ(env.CreateAuto(nullptr, nullptr), 0xFFFF);
  ASSERT_EQ(env.NameService(1), SIDE_OK);
  std::uint32_t caps[2] = {9, 9};
  EXPECT_EQ(env.Caps(caps), ERR_NOT_ATTACHED) << "no block can be searched without a base module";
  EXPECT_EQ(caps[0], 9u) << "no answer that could pass for \"not available\"";
  EXPECT_EQ(caps[1], 9u);
  EXPECT_TRUE(env.Board().Requests().empty());
}

// A target with the five leading virtual operations of a service, in the
// layout of the system's C++ compiler. (Windows base modules use the
// Microsoft layout instead, which GCC does not make: tests/win32 builds
// such a target by hand.)
#if !defined(_WIN32)
class DialogTarget {
 public:
  virtual ~DialogTarget() = default;
  virtual void InitShared(const void*, std::uint32_t) {}
  virtual void SetUserWord(std::uint32_t) {}
  virtual std::int32_t IsCmdSupported(std::uint32_t) { return 0; }
  virtual std::int32_t PropDlg(void* module, std::uint32_t parameter) {
    seenModule = module;
    seenParameter = parameter;
    return ERR_BAD_COMMAND;
  }
  void* seenModule = nullptr;
  std::uint32_t seenParameter = 0;
};

TEST(PropertyDialog, CallsTheTargetsFifthOperationAndAlwaysSucceeds) {
  DialogTarget target;
  int module = 0;
  EXPECT_EQ(Driver().propDlg(&module, &target, 0x77), SIDE_OK);
  EXPECT_EQ(target.seenModule, &module);
  EXPECT_EQ(target.seenParameter, 0x77u);
}
#endif

}  // namespace
