// The named shared block: one block per name across processes, its creator,
// its size, mode and zero fill, the names it gets in /dev/shm, and how long
// it lives.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "child_process.h"
#include "named_object_test.h"
#include "platform/kernel.h"

namespace platformtest {
namespace {

namespace kernel = sidedrv::platform;

// A 34-byte service record and the 36-byte tail.
constexpr std::uint32_t kBlockSize = 70;

using NamedMappingTest = NamedObjectTest;

// The link fixes the order: the child creates and sends 'c', the parent opens, writes and sends
// 'w', then the child checks, lets go and sends 'd'. Each nonzero return in the child names the
// step that failed.
TEST_F(NamedMappingTest, TwoProcessesShareOneBlockMadeByTheFirst) {
  const std::string name = Unique("fm");
  ChildProcess child([&](const Link& link) {
    const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
    if (made.handle == nullptr) return 1;
    if (made.alreadyExisted) return 2;
    auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(made.handle));
    if (block == nullptr) return 3;
    block[0] = 0x5A;
    if (!link.Send('c') || !link.Expect('w')) return 4;
    if (block[1] != 0xA5) return 5;  // the other process's change
    // The child gives up its view and handle before it reports 'd', so the parent is the only
    // holder left for the lifetime checks.
    if (!kernel::UnmapView(block) || !kernel::CloseKernelHandle(made.handle)) return 6;
    return link.Send('d') ? 0 : 7;
  });
  ASSERT_TRUE(child.link().Expect('c'));

  // The child is still waiting for 'w' and holds the block, so this create has to open the
  // existing one.
  const kernel::MappingResult opened = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(opened.handle, nullptr);
  EXPECT_TRUE(opened.alreadyExisted) << "only the first process creates the block";
  auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(opened.handle));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0x5A) << "the creator's change is seen here";
  block[1] = 0xA5;
  ASSERT_TRUE(child.link().Send('w'));
  ASSERT_TRUE(child.link().Expect('d'));
  EXPECT_EQ(child.Wait(), 0);

  EXPECT_TRUE(ShmExists(name)) << "the block lives while this process holds it";
  EXPECT_EQ(block[0], 0x5A);
  EXPECT_TRUE(kernel::UnmapView(block));
  EXPECT_TRUE(kernel::CloseKernelHandle(opened.handle));
  EXPECT_FALSE(ShmExists(name)) << "the last holder's close ends the block";
}

// Two creates under one name in a single process give two handles and two views, each a separate
// hold on the same block.
TEST_F(NamedMappingTest, SecondHandleInOneProcessOpensTheSameBlock) {
  const std::string name = Unique("fm");
  const kernel::MappingResult first = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
  const kernel::MappingResult second = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(first.handle, nullptr);
  ASSERT_NE(second.handle, nullptr);
  EXPECT_FALSE(first.alreadyExisted);
  EXPECT_TRUE(second.alreadyExisted);
  EXPECT_NE(first.handle, second.handle);
  auto* one = static_cast<std::uint8_t*>(kernel::MapWholeView(first.handle));
  auto* two = static_cast<std::uint8_t*>(kernel::MapWholeView(second.handle));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two) << "each view is a mapping of its own";
  // Offset 69 is the last byte of the 70, so sharing is checked to the very end of the block.
  one[kBlockSize - 1] = 7;
  EXPECT_EQ(two[kBlockSize - 1], 7) << "both views show the same bytes";

  // Only the first pair is given up here. The block and its file must outlast it until the second
  // view and handle are gone too.
  EXPECT_TRUE(kernel::UnmapView(one));
  EXPECT_TRUE(kernel::CloseKernelHandle(first.handle));
  EXPECT_TRUE(ShmExists(name)) << "the other handle and view still hold it";
  EXPECT_EQ(two[kBlockSize - 1], 7);
  EXPECT_TRUE(kernel::UnmapView(two));
  EXPECT_TRUE(kernel::CloseKernelHandle(second.handle));
  EXPECT_FALSE(ShmExists(name));
}

// A view counts as a hold of its own, so closing the handle it came from must neither unmap it nor
// remove the name.
TEST_F(NamedMappingTest, ViewKeepsTheBlockAliveAfterItsHandleIsClosed) {
  const std::string name = Unique("fm");
  const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(made.handle, nullptr);
  auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(made.handle));
  ASSERT_NE(block, nullptr);
  block[3] = 0x33;
  // From here on the view is the only thing in this process that holds the block.
  ASSERT_TRUE(kernel::CloseKernelHandle(made.handle));

  // The child opens the block by name instead of using the view it inherits from the fork, which
  // proves that the name still leads to the same bytes.
  ChildProcess child([&](const Link&) {
    const kernel::MappingResult opened = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
    if (opened.handle == nullptr || !opened.alreadyExisted) return 1;
    const auto* seen = static_cast<const std::uint8_t*>(kernel::MapWholeView(opened.handle));
    if (seen == nullptr || seen[3] != 0x33) return 2;
    kernel::UnmapView(const_cast<std::uint8_t*>(seen));
    kernel::CloseKernelHandle(opened.handle);
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0) << "another process finds the block that only a view holds";

  // The child has been reaped by now, so this view is the last hold.
  ASSERT_TRUE(kernel::UnmapView(block));
  EXPECT_FALSE(ShmExists(name)) << "the last view's unmap ends the block";
  const kernel::MappingResult again = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(again.handle, nullptr);
  // Byte 3 was 0x33 in the old block, so the zero check below would also catch old contents that
  // came back.
  EXPECT_FALSE(again.alreadyExisted) << "the next create makes it afresh";
  auto* fresh = kernel::MapWholeView(again.handle);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(AllZero(fresh, kBlockSize));
  kernel::UnmapView(fresh);
  kernel::CloseKernelHandle(again.handle);
}

// first and second are the names passed to the create call, and firstFile and secondFile are the
// files expected for them in /dev/shm.
struct NamePair {
  const char* first;
  const char* firstFile;
  const char* second;
  const char* secondFile;
};

// Names that differ, including names that would meet if the escape
// character were not escaped itself, or if case were folded.
constexpr NamePair kDistinctNames[] = {
    {"fm_DAC0_", "fm_DAC0_", "fm_DAC1_", "fm_DAC1_"},
    {"fm_a/b_", "fm_a%2Fb_", "fm_a%2Fb_", "fm_a%252Fb_"},
    {"fm_Q_", "fm_Q_", "fm_q_", "fm_q_"},
};

// In the middle row, a/b becomes a%2Fb. If the percent sign were left alone, the second name,
// a%2Fb, would reach that same file; escaping it gives a%252Fb and keeps the two apart.
TEST_F(NamedMappingTest, DifferentNamesGiveSeparateBlocks) {
  for (const NamePair& pair : kDistinctNames) {
    SCOPED_TRACE(std::string(pair.first) + " / " + pair.second);
    // The process id keeps test processes that run at the same time apart. Its digits need no
    // escaping, so one suffix serves both the names and the files.
    const std::string suffix = std::to_string(::getpid());
    const std::string firstName = pair.first + suffix;
    const std::string secondName = pair.second + suffix;
    // Tracking goes by file name, which differs from the name passed to create wherever a
    // character is escaped.
    Track(pair.firstFile + suffix);
    Track(pair.secondFile + suffix);
    const kernel::MappingResult first = kernel::CreateNamedMapping(firstName.c_str(), kBlockSize);
    const kernel::MappingResult second = kernel::CreateNamedMapping(secondName.c_str(), kBlockSize);
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    EXPECT_FALSE(first.alreadyExisted);
    EXPECT_FALSE(second.alreadyExisted) << "the second name makes a block of its own";
    auto* one = static_cast<std::uint8_t*>(kernel::MapWholeView(first.handle));
    auto* two = static_cast<std::uint8_t*>(kernel::MapWholeView(second.handle));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // All 70 bytes of one block are filled, so an overlap at any offset would show in the other.
    std::memset(one, 0xEE, kBlockSize);
    EXPECT_TRUE(AllZero(two, kBlockSize)) << "a write to one block does not reach the other";
    kernel::UnmapView(one);
    kernel::UnmapView(two);
    kernel::CloseKernelHandle(first.handle);
    kernel::CloseKernelHandle(second.handle);
  }
}

// An escaped byte is written as a percent sign and two uppercase hex digits: a tab, value 9,
// becomes %09 and a newline, value 10, becomes %0A. A null notCreated means that the row has no
// such path to check.
struct EscapeCase {
  const char* inName;      // between "fm_" and "_<pid>"
  const char* inSystem;    // the same part of the file in /dev/shm
  const char* notCreated;  // a path that a raw name would have reached
};

// The rows cover both slashes, control characters, the percent sign itself and bytes from 0x7F up.
// Dots stay as they are, since without a slash they cannot lead out of the directory.
constexpr EscapeCase kEscapeCases[] = {
    {"a/b", "a%2Fb", "fm_a"},   {"../up", "..%2Fup", nullptr},
    {"a\\b", "a%5Cb", nullptr}, {"tab\tnl\n", "tab%09nl%0A", nullptr},
    {"a%b", "a%25b", nullptr},  {"\x7F\xC3", "%7F%C3", nullptr},
};

TEST_F(NamedMappingTest, NamesReachTheSystemEscaped) {
  const std::string pid = std::to_string(::getpid());
  for (const EscapeCase& row : kEscapeCases) {
    SCOPED_TRACE(row.inSystem);
    const std::string name = std::string("fm_") + row.inName + "_" + pid;
    const std::string file = std::string("fm_") + row.inSystem + "_" + pid;
    Track(file);
    const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
    ASSERT_NE(made.handle, nullptr);
    // lstat does not follow a symbolic link, so the regular-file check below applies to the entry
    // itself and not to a target.
    struct stat status {};
    ASSERT_EQ(::lstat(ShmPath(file).c_str(), &status), 0) << "the escaped name is the file's";
    EXPECT_TRUE(S_ISREG(status.st_mode));
    if (row.notCreated != nullptr) {
      EXPECT_FALSE(ShmExists(row.notCreated)) << "no object outside the driver's names";
    }
    EXPECT_TRUE(kernel::CloseKernelHandle(made.handle));
  }
}

// The umask is the one in force while the block is created.
struct SizeCase {
  std::uint32_t size;
  mode_t umask;
};

// The system clears the umask bits from the mode asked for at creation: 0600 under umask 0277
// would come out as 0400. The mode therefore cannot rest on the creating call alone.
constexpr SizeCase kSizeCases[] = {
    {kBlockSize, 022},  {kBlockSize, 0},  // no wider than 0600
    {kBlockSize, 0277},                   // no narrower either
    {1, 022},           {4097, 022},      // more than a page
};

TEST_F(NamedMappingTest, NewBlockHasTheExactSizeModeOwnerOnlyAndZeros) {
  for (const SizeCase& row : kSizeCases) {
    // The umask is printed in decimal, so 022 appears as 18 and 0277 as 191.
    SCOPED_TRACE("size " + std::to_string(row.size) + ", umask " + std::to_string(row.umask));
    const std::string name = Unique("fm");
    // The umask belongs to the whole process. It is put back right after the create, before an
    // assertion can leave the test early.
    const mode_t previous = ::umask(row.umask);
    const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), row.size);
    ::umask(previous);
    ASSERT_NE(made.handle, nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(ShmPath(name).c_str(), &status), 0);
    // The size must not be rounded up to whole pages: a request for 4097 bytes gives a file of
    // 4097.
    EXPECT_EQ(status.st_size, static_cast<off_t>(row.size));
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so none of
    // those may be set beyond 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    void* block = kernel::MapWholeView(made.handle);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, row.size));
    kernel::UnmapView(block);
    kernel::CloseKernelHandle(made.handle);
  }
}

// The child keeps a block of 70 bytes open while the parent asks for 71 and then for 4 under the
// same name.
TEST_F(NamedMappingTest, ExistingBlockSmallerThanAskedIsRefusedLargerIsOpenedWhole) {
  const std::string name = Unique("fm");
  ChildProcess child([&](const Link& link) {
    const kernel::MappingResult made = kernel::CreateNamedMapping(name.c_str(), kBlockSize);
    if (made.handle == nullptr) return 1;
    if (!link.Send('c') || !link.Expect('q')) return 2;
    kernel::CloseKernelHandle(made.handle);
    return 0;
  });
  // Without this wait the parent could come first, and its request for 71 bytes would simply
  // create a new block.
  ASSERT_TRUE(child.link().Expect('c'));
  EXPECT_EQ(kernel::CreateNamedMapping(name.c_str(), kBlockSize + 1).handle, nullptr)
      << "a view of the asked size would reach past the block";
  // A smaller request is met with the existing block, which keeps its own size.
  const kernel::MappingResult smaller = kernel::CreateNamedMapping(name.c_str(), 4);
  ASSERT_NE(smaller.handle, nullptr);
  EXPECT_TRUE(smaller.alreadyExisted);
  auto* block = static_cast<std::uint8_t*>(kernel::MapWholeView(smaller.handle));
  ASSERT_NE(block, nullptr);
  // Offset 69 lies past the 4 bytes asked for but inside the 70 that exist.
  block[kBlockSize - 1] = 1;  // the view covers the whole block
  kernel::UnmapView(block);
  kernel::CloseKernelHandle(smaller.handle);
  // The child closes its handle only after 'q', so the block was held throughout both requests
  // above.
  ASSERT_TRUE(child.link().Send('q'));
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace platformtest
