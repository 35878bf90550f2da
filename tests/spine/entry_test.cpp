// The entry points and the command table, seen as a base module sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mdacout_internal/little_endian.h"
#include "support/driver_env.h"

namespace {

using sidedrv::ReadU32LE;
using testsupport::AttachedModule;
using testsupport::Driver;

// A module that is attached but whose service is not named yet, so the service still has index -1.
// Tests that need a routed service use RoutingTest instead.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(env.CreateData(nullptr, {}), 0xFFFF);
    ASSERT_EQ(env.Attach(), SIDE_OK);
  }
  std::int32_t Entry(std::int32_t command, void* args) { return env.Module().Entry(command, args); }
  AttachedModule env;
};

// Together with the placeholder and the null-block tests this covers the numbers 0 to 19 except 1.
// A number that gains a handler must leave this list.
TEST_F(EntryTest, CommandNumbersOutsideTheTableOrEmptyAreRefused) {
  for (std::int32_t command : {-1, 9, 10, 19, 20, 47, 48, 1000}) {
    SCOPED_TRACE(command);
    std::uint32_t block[8] = {};
    EXPECT_EQ(Entry(command, block), ERR_BAD_COMMAND);
  }
}

// The block is passed with known words, and its first and last are compared afterwards, so a
// placeholder that starts to write its arguments is noticed.
TEST_F(EntryTest, PlaceholderCommandsAnswerTheirFixedStatus) {
  struct Row {
    std::int32_t command;
    std::int32_t status;
  };
  constexpr Row kRows[] = {{2, SIDE_OK},  {3, SIDE_OK},  {5, STATUS_SIDE_OK}, {6, STATUS_SIDE_OK},
                           {12, SIDE_OK}, {13, SIDE_OK}, {16, SIDE_OK},       {17, SIDE_OK}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.command);
    std::uint32_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(Entry(row.command, block), row.status);
    EXPECT_EQ(block[0], 1u) << "the block is not interpreted";
    EXPECT_EQ(block[3], 4u);
  }
}

TEST_F(EntryTest, InfoRecordBelowItsSizeIsLeftUntouched) {
  std::vector<std::uint8_t> bytes(400, 0xAB);
  // One byte below 280, the smallest size the next test sees accepted. The check starts at byte 4
  // because the first four hold this size.
  const std::uint32_t declared = 279;
  std::memcpy(bytes.data(), &declared, sizeof declared);
  SideInfoBlock block{reinterpret_cast<SideInfo*>(bytes.data())};
  EXPECT_EQ(Entry(SIDE_CMD_GETINFO, &block), ERR_BUFFER_TOO_SMALL);
  for (std::size_t i = 4; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
}

TEST_F(EntryTest, InfoRecordIsZeroedUpToItsDeclaredSizeAndFilled) {
  // 280 is the minimum, and 300 shows that zeroing follows the caller's size and not a fixed
  // record length. The 400-byte buffer leaves guard bytes behind both.
  for (std::uint32_t declared : {280u, 300u}) {
    SCOPED_TRACE(declared);
    std::vector<std::uint8_t> bytes(400, 0xAB);
    std::memcpy(bytes.data(), &declared, sizeof declared);
    SideInfoBlock block{reinterpret_cast<SideInfo*>(bytes.data())};
    ASSERT_EQ(Entry(SIDE_CMD_GETINFO, &block), SIDE_OK);
    EXPECT_EQ(ReadU32LE(&bytes[0]), declared);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0xAB) << "bytes 4..7 stay";
    // SetUp gave CreateData no data, and the 0xFFFF it returned there appears here as the type.
    EXPECT_EQ(ReadU32LE(&bytes[8]), 0xFFFFu) << "type without identification data";
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[12]), "MEZDACOUT");
    EXPECT_EQ(ReadU32LE(&bytes[160]), 0x10000u);
    EXPECT_EQ(ReadU32LE(&bytes[164]), 0u);
    // The name takes bytes 12 to 21, nine characters and the terminator, so zeros start at 22. The
    // two version words at 160 to 167 are left out because they were compared above.
    for (std::size_t i = 22; i < declared; ++i) {
      if (i >= 160 && i < 168) continue;
      ASSERT_EQ(bytes[i], 0) << "byte " << i << " is zeroed";
    }
    for (std::size_t i = declared; i < bytes.size(); ++i) {
      ASSERT_EQ(bytes[i], 0xAB) << "byte " << i << " beyond the declared size";
    }
  }
}

TEST_F(EntryTest, DataSizeIsZeroAndCopiesNothing) {
  std::uint8_t buffer[4] = {7, 7, 7, 7};
  // Preset to 99 so that the expected 0 must have been written by the command. Size 4 gives it
  // room to copy, yet the buffer stays as it was.
  std::uint32_t needed = 99;
  for (std::uint32_t size : {0u, 4u}) {
    SCOPED_TRACE(size);
    SideDataBlock block{buffer, size, &needed};
    EXPECT_EQ(Entry(SIDE_CMD_GETDATA, &block), SIDE_OK);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(buffer[0], 7);
  }
}

TEST_F(EntryTest, VersionGoesToBytes12And16Only) {
  std::uint8_t bytes[24];
  std::memset(bytes, 0xCD, sizeof bytes);
  SideVersionBlock block{reinterpret_cast<SideVersionRecord*>(bytes)};
  ASSERT_EQ(Entry(SIDE_CMD_GETVERSION, &block), SIDE_OK);
  EXPECT_EQ(ReadU32LE(&bytes[12]), 0x10000u);
  EXPECT_EQ(ReadU32LE(&bytes[16]), 0u);
  // Bytes 11 and 20 border the two words written at 12 to 19, and 0 and 23 are the ends of the
  // record.
  for (std::size_t i : {0u, 11u, 20u, 23u}) EXPECT_EQ(bytes[i], 0xCD) << "byte " << i;
}

TEST_F(EntryTest, ServiceListTooShortReportsTheCountFirst) {
  ServiceListEntry entry{};
  std::memset(&entry, 0x5A, sizeof entry);
  // Room for 0 entries, and a count of 77 that the command must replace with 1. A caller can thus
  // ask for the count first and then come back with enough room.
  SideServiceListBlock block{0, 77, &entry};
  for (std::int32_t command : {SIDE_CMD_GETSERVICES, SIDE_CMD_SETSERVICES}) {
    SCOPED_TRACE(command);
    // Set again each round, since the first command has already left 1 here.
    block.services = 77;
    EXPECT_EQ(Entry(command, &block), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(block.services, 1u);
    EXPECT_EQ(static_cast<std::uint8_t>(entry.name[0]), 0x5A) << "no entry is touched";
  }
}

TEST_F(EntryTest, ServiceListBeforeNamingShowsTheUnindexedService) {
  std::vector<ServiceListEntry> entries;
  ASSERT_EQ(env.Module().ListServices(&entries), SIDE_OK);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_STREQ(entries[0].name, "DACOUT");
  EXPECT_EQ(entries[0].attribute, 0x1415u);
  EXPECT_EQ(entries[0].serviceIndex, -1);
}

// Index 0 is not a wildcard for a service without a name: the handle matches nothing, so the
// command is refused before any register request, and the block and the caller's words stay as
// they were.
TEST_F(EntryTest, ServiceCommandBeforeNamingIsUnsupportedAndLeavesTheBlock) {
  std::uint32_t caps[2] = {5, 5};
  SideServiceBlock block{SIDE_HANDLE_WORD(0, 0), 0, SVC_CMD_GETCAPS, caps};
  EXPECT_EQ(Entry(SIDE_CMD_SERVICE, &block), ERR_CMD_UNSUPPORTED);
  EXPECT_EQ(block.code, static_cast<std::uint32_t>(SVC_CMD_GETCAPS));
  EXPECT_EQ(block.args, caps);
  EXPECT_EQ(caps[0], 5u);
  EXPECT_TRUE(env.Board().Requests().empty());
}

TEST_F(EntryTest, SupportQueryComparesTheIndexWhole) {
  struct Row {
    std::int32_t serviceIndex;
    std::uint32_t code;
    std::int32_t status;
  };
  // Before naming, the service has index -1, which has all bits set. The last row sets only the
  // six selector bits of a handle, so it would match -1 if just those bits were compared; the
  // query must compare the full 32 bits.
  const Row kRows[] = {
      {-1, SVC_CMD_GETCAPS, SIDE_OK},
      {-1, SVC_CMD_BASE3, SIDE_OK},
      {-1, DACCMD_PULSE_WAIT, SIDE_OK},
      {-1, DACCMD_PULSE_WAIT + 1, ERR_CMD_UNSUPPORTED},
      {-1, 0, ERR_CMD_UNSUPPORTED},
      {0, SVC_CMD_GETCAPS, ERR_CMD_UNSUPPORTED},
      {static_cast<std::int32_t>(SIDE_HANDLE_WORD(0x3F, 0)), SVC_CMD_GETCAPS, ERR_CMD_UNSUPPORTED},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << row.serviceIndex << " 0x" << std::hex << row.code);
    EXPECT_EQ(env.Module().IsSupported(row.serviceIndex, row.code), row.status);
  }
}

// The first loop passes no block at all; the cases after it pass a block whose inner pointer is
// null.
TEST_F(EntryTest, NullBlocksAreRefusedWithoutEffect) {
  for (std::int32_t command : {0, 4, 7, 8, 11, 14, 15, 18}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Entry(command, nullptr), ERR_NULL_POINTER);
  }
  SideInfoBlock info{nullptr};
  EXPECT_EQ(Entry(SIDE_CMD_GETINFO, &info), ERR_NULL_POINTER);
  SideDataBlock data{nullptr, 0, nullptr};
  EXPECT_EQ(Entry(SIDE_CMD_GETDATA, &data), ERR_NULL_POINTER);
  SideVersionBlock version{nullptr};
  EXPECT_EQ(Entry(SIDE_CMD_GETVERSION, &version), ERR_NULL_POINTER);
  // Room for one entry, so the refusal comes from the null list and not from its size. The count
  // goes from 0 to 1 all the same, so it is stored even when the call is refused.
  SideServiceListBlock list{1, 0, nullptr};
  EXPECT_EQ(Entry(SIDE_CMD_SETSERVICES, &list), ERR_NULL_POINTER);
  EXPECT_EQ(list.services, 1u);
  EXPECT_TRUE(env.Board().Requests().empty());
}

// Destroying nothing counts as success. Number 9 gives ERR_BAD_COMMAND even with a null module, so
// the command number is judged before the module pointer.
TEST(EntryWithoutModule, DestroyOfNullSucceedsOtherCommandsAreRefused) {
  EXPECT_EQ(Driver().entry(nullptr, nullptr, SIDE_CMD_DESTROY, nullptr), SIDE_OK);
  std::uint32_t block[8] = {};
  EXPECT_EQ(Driver().entry(nullptr, nullptr, SIDE_CMD_NOP2, block), ERR_NULL_POINTER);
  EXPECT_EQ(Driver().entry(nullptr, nullptr, 9, block), ERR_BAD_COMMAND);
}

class RoutingTest : public ::testing::Test {
 protected:
  // The availability query finds the blocks, so that a routed command's
  // requests reach the board's registers.
  void SetUp() override {
    // Gives the service index 5, which the handles in these tests select.
    env.Ready(5);
    std::uint32_t caps[2] = {};
    ASSERT_EQ(env.Caps(caps), SIDE_OK);
  }
  std::int32_t Send(std::uint32_t handle, std::uint32_t code, void* args) {
    SideServiceBlock block{handle, 0, code, args};
    return env.Module().Entry(SIDE_CMD_SERVICE, &block);
  }
  AttachedModule env;
};

TEST_F(RoutingTest, OnlyBits16To21SelectTheService) {
  std::uint32_t status = 0;
  // Sets bits 0 to 15, 22 and 25 to 31. Left out are the selector bits 16 to 21 and bits 23 and
  // 24, where the access mode would change the outcome.
  const std::uint32_t kNoise = 0xFFFFu | (1u << 22) | 0xFE000000u;
  EXPECT_EQ(Send(SIDE_HANDLE_WORD(5, 0) | kNoise, DACCMD_GET_STATUS, &status), SIDE_OK);
  // 4 and 5 differ only in bit 16 of the handle, so one wrong selector bit is enough to miss the
  // service.
  EXPECT_EQ(Send(SIDE_HANDLE_WORD(4, 0) | kNoise, DACCMD_GET_STATUS, &status), ERR_CMD_UNSUPPORTED);
  EXPECT_EQ(Send(SIDE_HANDLE_WORD(6, 0), DACCMD_GET_STATUS, &status), ERR_CMD_UNSUPPORTED);
}

// Only mode 2 refuses; 3 is let through like 0 and 1, so the mode is compared as a value and not
// tested bit by bit.
TEST_F(RoutingTest, AccessModeTwoRefusesStateChangesBeforeTheHandler) {
  struct Row {
    std::uint32_t access;
    std::int32_t status;
  };
  constexpr Row kRows[] = {{0, SIDE_OK}, {1, SIDE_OK}, {2, ERR_READ_ONLY_ACCESS}, {3, SIDE_OK}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.access);
    env.Board().ClearTrace();
    EXPECT_EQ(Send(SIDE_HANDLE_WORD(5, row.access), DACCMD_START, nullptr), row.status);
    // The trace must be empty exactly when the command was refused. This catches a refusal that
    // comes after the registers were touched, and also a success that did nothing.
    EXPECT_EQ(env.Board().Requests().empty(), row.status == ERR_READ_ONLY_ACCESS);
  }
}

// Mode 2 also answers ERR_CMD_UNSUPPORTED here, not ERR_READ_ONLY_ACCESS, so an unknown code is
// recognised before the access mode matters.
TEST_F(RoutingTest, UnregisteredCodesAreUnsupportedUnderEveryAccessMode) {
  std::uint32_t words[4] = {};
  for (std::uint32_t access = 0; access < 4; ++access) {
    for (std::uint32_t code : {0u, 5u, 0x15FFu, 0x1617u}) {
      SCOPED_TRACE(::testing::Message() << access << " 0x" << std::hex << code);
      EXPECT_EQ(Send(SIDE_HANDLE_WORD(5, access), code, words), ERR_CMD_UNSUPPORTED);
    }
  }
}

// A positive answer from the support query means only that the code is registered, not that
// sending it will work. Base command 2 succeeds through the same read-only handle, so the handle
// is not the cause of the refusal.
TEST_F(RoutingTest, BaseCommandThreeIsRegisteredButNotCarriedOut) {
  std::uint32_t words[2] = {};
  EXPECT_EQ(env.Module().IsSupported(5, SVC_CMD_BASE3), SIDE_OK);
  EXPECT_EQ(Send(SIDE_HANDLE_WORD(5, ACCESS_READONLY), SVC_CMD_BASE3, words), ERR_CMD_UNSUPPORTED);
  EXPECT_EQ(Send(SIDE_HANDLE_WORD(5, ACCESS_READONLY), SVC_CMD_BASE2, words), SIDE_OK);
}

// Naming replaces the default name and the index -1 in the same single entry, while the attribute
// keeps the value it had before.
TEST_F(RoutingTest, NamedServiceIsListedUnderItsNewNameAndIndex) {
  std::vector<ServiceListEntry> entries;
  ASSERT_EQ(env.Module().ListServices(&entries), SIDE_OK);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(entries[0].name), env.ServiceName());
  EXPECT_EQ(entries[0].serviceIndex, 5);
  EXPECT_EQ(entries[0].attribute, 0x1415u);
}

}  // namespace
