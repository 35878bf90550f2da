// A service whose named objects another user made beforehand: the driver
// uses neither, runs no command without its own mutex, and leaves the other
// user's objects as they are.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emu/board.h"
#include "support/driver_env.h"

namespace proctest {
namespace {

// One squatted object and what the driver must answer while it is there. The size is checked again
// afterwards, so an object that was resized shows up even where its first bytes still match.
struct SquatCase {
  const char* label;
  const char* stem;     // "mutex" or "fm"
  std::size_t size;     // of the squatted object, filled with 0xAA
  std::int32_t status;  // of base command 1 while it is squatted
  std::uint32_t available;
};

// Without its mutex the command is refused and the caller's words keep their preset 9. Without the
// block alone the command still succeeds, but it reports 0, not available.
constexpr SquatCase kSquats[] = {
    {"mutex", "mutex", 16, ERR_SERVICE_LOCKED_OUT, 9},
    {"block", "fm", 70, SIDE_OK, 0},
};

class ForeignServiceTest : public ::testing::TestWithParam<SquatCase> {};

TEST_P(ForeignServiceTest, ObjectOfAnotherUserIsNeitherUsedNorTouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object to another user";
  const SquatCase& row = GetParam();
  const std::string service = testsupport::UniqueServiceName();
  emu::Board board;
  // The pid is printed as a signed 32-bit number, so a pid word of 0xFFFFFFFF would end the name
  // in "_-1". A name that differs from the driver's would squat nothing.
  const std::string path = "/" + std::string(row.stem) + "_" + service + "_" +
                           std::to_string(static_cast<std::int32_t>(board.Config().pid));
  // O_EXCL makes a leftover object of the same name fail the test here instead of being reused.
  const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  const std::vector<std::uint8_t> bytes(row.size, 0xAA);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The umask may have cut the mode given to shm_open, and the check at the end expects exactly
  // 0666.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);

  {
    host::ModuleHandle module(testsupport::Driver());
    ASSERT_EQ(module.CreateData(nullptr, {}), 0xFFFF);
    ASSERT_EQ(module.Attach(board.BaseObject(), &emu::Board::BaseEntry, "DAC0"), SIDE_OK);
    ASSERT_EQ(module.NameServices({{service, 1}}), SIDE_OK);
    std::uint32_t caps[2] = {9, 9};
    // Drops the requests made during set-up, so the trace below holds those of the command alone.
    board.ClearTrace();
    EXPECT_EQ(module.Service(1, SVC_CMD_GETCAPS, caps), row.status);
    EXPECT_EQ(caps[0], row.available);
    if (row.status != SIDE_OK) {
      EXPECT_TRUE(board.Requests().empty()) << "a command ran unlocked";
    }
  }
  // The module's scope has ended, so these checks also cover what its teardown did to the object.
  // The descriptor stays valid even if the name was removed, which the unlink at the end finds
  // out.
  struct stat after {};
  ASSERT_EQ(fstat(fd, &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(after.st_size, static_cast<off_t>(row.size));
  std::vector<std::uint8_t> now(row.size);
  ASSERT_EQ(pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
  EXPECT_EQ(now, bytes) << "the other user's object was written";
  close(fd);
  EXPECT_EQ(shm_unlink(path.c_str()), 0) << "it is no longer there";
}

INSTANTIATE_TEST_SUITE_P(Objects, ForeignServiceTest, ::testing::ValuesIn(kSquats),
                         [](const ::testing::TestParamInfo<SquatCase>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
}  // namespace proctest
