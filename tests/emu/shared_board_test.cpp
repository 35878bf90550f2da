// The shared board: two openings of one name are one board, whose register
// requests are serialised across them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "emu/shared_board.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>

#include <mutex>

#include "emu/shared_region.h"
#include "mdacout_internal/posix/futex_lock.h"
#endif

#if defined(_WIN32)
#include <process.h>
#define TEST_GETPID() _getpid()
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#define TEST_GETPID() getpid()
#endif

namespace {

// Gives each test a board name of its own and removes that board afterwards. The tests open the
// one name several times, and each opening is a separate object over the same board.
class SharedBoardTest : public ::testing::Test {
 protected:
  SharedBoardTest() {
    // Static, so it goes on counting across the fixture objects. Together with the process id it
    // keeps apart the tests of one run and runs going on side by side.
    static std::atomic<int> counter{0};
    name_ = "emutest-" + std::to_string(TEST_GETPID()) + "-" + std::to_string(counter++);
  }
  ~SharedBoardTest() override {
    // The outcome is ignored because a test may have removed the board itself. Its openings were
    // locals of the test body and are closed by now.
    std::string ignored;
    emu::SharedBoard::Remove(name_, &ignored);
  }
  // EXPECT records a failed opening but does not stop the test, so callers check the pointer
  // before they use it.
  std::unique_ptr<emu::SharedBoard> Open(const emu::BoardConfig& config = emu::BoardConfig{}) {
    std::string error;
    std::unique_ptr<emu::SharedBoard> board = emu::SharedBoard::Open(name_, config, &error);
    EXPECT_NE(board, nullptr) << error;
    return board;
  }
  std::string name_;
};

TEST_F(SharedBoardTest, SecondOpeningSeesTheSameRegistersChipAndSamples) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Created());
  EXPECT_FALSE(second->Created());
  EXPECT_EQ(second->Indirect(3, REG_BLOCK_ID), static_cast<std::uint32_t>(DAC_BLOCK_ID));

  first->SetIndirect(3, 0x10, 0x1234);
  first->SetChip(5, 0x81);
  EXPECT_EQ(second->Indirect(3, 0x10), 0x1234u);
  EXPECT_EQ(second->Chip(5), 0x81);

  const std::uint8_t bytes[] = {1, 2, 3};
  RegRequest request{};
  request.block = 3;
  request.reg = 1;
  request.buffer = bytes;
  request.size = 3;
  emu::Board::BaseEntry(first->BaseObject(), 0, REG_WRITE_BLOCK, &request);
  // Sent through first and counted through second: the sink's bytes and totals belong to the
  // shared board, not to an opening.
  EXPECT_EQ(second->SampleBytesDelivered(), 3u);
  EXPECT_EQ(second->Samples(), (std::vector<std::uint8_t>{1, 2, 3}));
  // A pulse through one opening makes the status busy for the other.
  request = RegRequest{};
  request.block = 0;
  request.reg = 9;
  request.value = 1;
  emu::Board::BaseEntry(first->BaseObject(), 0, REG_WRITE_INDIRECT, &request);
  // No status read comes after the pulse, so the full number of busy polls is still left.
  EXPECT_EQ(second->BusyRemaining(), emu::BoardConfig{}.busyPolls);
}

TEST_F(SharedBoardTest, LaterOpeningAdoptsTheCreatorsConfiguration) {
  emu::BoardConfig made;
  made.dacBlock = 6;
  made.fifoDepth = 64;
  made.pid = 0x77;
  made.sampleBound = 16;
  auto first = Open(made);
  // Asks with the default configuration, whose DAC block is 3. An opening that kept its own
  // settings would show 3 below, not the creator's 6.
  auto second = Open(emu::BoardConfig{});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->Config().dacBlock, 6);
  EXPECT_EQ(second->Config().fifoDepth, 64u);
  EXPECT_EQ(second->Config().sampleBound, 16u);
  // The pid is read from the object that BaseEntry is called with, so adopting the configuration
  // has to reach that object and not just Config().
  const auto* base = static_cast<const SideBaseObject*>(second->BaseObject());
  EXPECT_EQ(base->pid, 0x77u) << "the base module reports the board's pid";
}

TEST_F(SharedBoardTest, RequestsFromTwoOpeningsAreSerialised) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  // Each block write adds to the sink's counters in one locked step; an
  // unserialised board loses some of the additions.
  constexpr int kWrites = 20000;
  // kWrites needs no capture, being a constant whose value alone is read. Byte and request are
  // local to each thread, which leaves the board as the shared state.
  auto writer = [](emu::SharedBoard* board) {
    const std::uint8_t byte = 0;
    for (int i = 0; i < kWrites; ++i) {
      RegRequest request{};
      request.block = 3;
      request.reg = 1;
      request.buffer = &byte;
      request.size = 1;
      emu::Board::BaseEntry(board->BaseObject(), 0, REG_WRITE_BLOCK, &request);
    }
  };
  // Each thread uses its own opening, so a lock inside one SharedBoard object would not be enough:
  // both openings have to take the same one.
  std::thread a(writer, first.get());
  std::thread b(writer, second.get());
  a.join();
  b.join();
  // Read after both joins, when no writer is left. Two threads with 20000 one-byte writes each
  // make 40000 writes and 40000 bytes.
  EXPECT_EQ(first->SampleWrites(), 2u * kWrites);
  EXPECT_EQ(first->SampleBytesDelivered(), 2u * kWrites);
}

TEST_F(SharedBoardTest, TraceAndFaultsStayWithTheirOpening) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  emu::Fault fault;
  fault.result = -5;
  first->AddFault(fault);
  RegRequest request{};
  request.block = 0;
  request.reg = REG_BLOCK_ID;
  EXPECT_EQ(emu::Board::BaseEntry(first->BaseObject(), 0, REG_READ_INDIRECT, &request), -5);
  EXPECT_EQ(emu::Board::BaseEntry(second->BaseObject(), 0, REG_READ_INDIRECT, &request), 0);
  EXPECT_EQ(first->Requests().size(), 1u);
  EXPECT_EQ(second->Requests().size(), 1u);
}

// The board's own trace holds every opening's requests and markers in the
// order they came, repeats of one process as one entry.
TEST_F(SharedBoardTest, SharedTraceHoldsEveryOpeningsEntriesInOrder) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  first->KeepTrace(false);  // shared whether or not a trace of its own is kept
  RegRequest request{};
  request.block = 3;
  request.reg = 0x10;
  request.value = 0x4321;
  first->Mark("first's command");
  emu::Board::BaseEntry(first->BaseObject(), 0, REG_WRITE_INDIRECT, &request);
  second->Mark("second's command");
  for (int i = 0; i < 3; ++i) emu::Board::BaseEntry(second->BaseObject(), 0, REG_READ_INDIRECT, &request);
  std::uint64_t dropped = 9;
  const std::vector<emu::SharedTraceEntry> trace = first->SharedTrace(0, &dropped);
  EXPECT_EQ(dropped, 0u);
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0].entry.text, "first's command");
  EXPECT_EQ(trace[1].entry.op, static_cast<std::uint32_t>(REG_WRITE_INDIRECT));
  EXPECT_EQ(trace[2].entry.text, "second's command");
  EXPECT_EQ(trace[3].entry.repeat, 3u);
  EXPECT_EQ(trace[3].pid, static_cast<std::uint32_t>(TEST_GETPID()));
  // From a seq on: that entry again (its count may grow), then the newer.
  EXPECT_EQ(second->SharedTrace(trace[3].seq, &dropped).size(), 1u);
}

TEST_F(SharedBoardTest, SharedTraceIsBoundedAndCountsWhatWasDropped) {
  auto board = Open();
  ASSERT_TRUE(board);
  for (std::size_t i = 0; i < emu::kSharedTraceSlots + 10; ++i) board->Mark("m" + std::to_string(i));
  std::uint64_t dropped = 0;
  const std::vector<emu::SharedTraceEntry> trace = board->SharedTrace(0, &dropped);
  EXPECT_EQ(dropped, 10u);
  ASSERT_EQ(trace.size(), emu::kSharedTraceSlots);
  EXPECT_EQ(trace.front().entry.text, "m10");
  // A long marker is cut to the room of its slot, never past it.
  board->Mark(std::string(1000, 'x'));
  const std::vector<emu::SharedTraceEntry> last = board->SharedTrace(trace.back().seq + 1, &dropped);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].entry.text, std::string(sizeof(emu::SharedTraceSlot{}.text) - 1, 'x'));
}

#if !defined(_WIN32)
TEST_F(SharedBoardTest, BoardOutlivesItsOpeningsUntilRemoved) {
  {
    auto board = Open();
    ASSERT_TRUE(board);
    board->SetIndirect(3, 0x10, 42);
  }
  {
    auto board = Open();
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->Created());
    EXPECT_EQ(board->Indirect(3, 0x10), 42u);
  }
  std::string error;
  ASSERT_TRUE(emu::SharedBoard::Remove(name_, &error)) << error;
  EXPECT_FALSE(emu::SharedBoard::Remove(name_, &error)) << "nothing left to remove";
  auto fresh = Open();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->Created());
  EXPECT_EQ(fresh->Indirect(3, 0x10), 0u);
}

// The board's lock passes on from a process killed while it holds it: the
// child takes the lock in the board's header as an opening does (its own
// description, a process slot, the lock word) and is killed holding it; a
// request of ours must then finish instead of waiting for ever.
TEST_F(SharedBoardTest, LockPassesOnFromAProcessKilledHoldingIt) {
  auto board = Open();
  ASSERT_TRUE(board);
  namespace posix = sidedrv::platform::posix;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = shm_open(("/mdacout_board_" + name_).c_str(), O_RDWR, 0);
      void* at = fd < 0 ? MAP_FAILED
                        : mmap(nullptr, sizeof(emu::shared::SharedHeader), PROT_READ | PROT_WRITE, MAP_SHARED,
                               fd, 0);
      if (at == MAP_FAILED) _exit(3);
      auto* lock = reinterpret_cast<posix::MutexObject*>(static_cast<emu::shared::SharedHeader*>(at)->lock);
      const std::uint32_t slot = posix::RegisterProcessSlot(fd, lock);
      if (slot == 0) _exit(4);
      static posix::ProcessMutex takeOvers;
      (void)posix::TakeLock(*lock, slot, fd, [] { return &takeOvers; });
      const char held = 'h';
      if (write(ready[1], &held, 1) != 1) _exit(5);
      for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1) << "the child did not take the lock";
    close(ready[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    emu::SharedBoard* ours = board.get();
    const std::uint32_t value = 7u + static_cast<std::uint32_t>(round);
    auto request = std::async(std::launch::async, [ours, value] { ours->SetIndirect(3, 0x10, value); });
    ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the lock stayed with the killed process";
    EXPECT_EQ(board->Indirect(3, 0x10), value);
  }
}

// Each opening takes one of the lock's process slots; one more than there
// are is refused with the limit, and a slot given back is taken again.
TEST_F(SharedBoardTest, OneOpeningMoreThanTheLockHasSlotsIsRefusedWithTheLimit) {
  std::vector<std::unique_ptr<emu::SharedBoard>> openings;
  std::string error;
  for (int i = 0; i < 128; ++i) {
    openings.push_back(emu::SharedBoard::Open(name_, emu::BoardConfig{}, &error));
    ASSERT_NE(openings.back(), nullptr) << "opening " << i << ": " << error;
  }
  EXPECT_EQ(emu::SharedBoard::Open(name_, emu::BoardConfig{}, &error), nullptr);
  EXPECT_NE(error.find("held by 128 openings already"), std::string::npos) << error;
  openings[5].reset();
  auto again = emu::SharedBoard::Open(name_, emu::BoardConfig{}, &error);
  ASSERT_NE(again, nullptr) << error;
  again->SetIndirect(3, 0x10, 9);
  EXPECT_EQ(openings[0]->Indirect(3, 0x10), 9u);
}

// /dev/shm is every user's: a board under our name that another user made,
// or that is open to others, is refused with who owns it, and left alone
// (neither used, nor changed, nor removed).
TEST_F(SharedBoardTest, BoardOfAnotherUserOrOpenToOthersIsRefusedAndLeftAlone) {
  struct Row {
    uid_t owner;
    mode_t mode;
  };
  const Row rows[] = {{65534, 0600}, {65534, 0666}, {geteuid(), 0644}};
  for (const Row& row : rows) {
    if (row.owner != geteuid() && geteuid() != 0) continue;  // needs root to give it away
    SCOPED_TRACE(std::to_string(row.owner) + " " + std::to_string(row.mode));
    auto made = Open();
    ASSERT_TRUE(made);
    made->SetIndirect(3, 0x10, 42);
    made.reset();
    const std::string path = "/dev/shm/mdacout_board_" + name_;
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    ASSERT_EQ(chown(path.c_str(), row.owner, row.owner), 0);
    std::string error;
    EXPECT_EQ(emu::SharedBoard::Open(name_, emu::BoardConfig{}, &error), nullptr);
    EXPECT_NE(error.find("belongs to uid " + std::to_string(row.owner)), std::string::npos) << error;
    EXPECT_FALSE(emu::SharedBoard::Remove(name_, &error));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0) << "removed";
    EXPECT_EQ(after.st_uid, row.owner);
    EXPECT_EQ(after.st_mode & 07777, row.mode);
    ASSERT_EQ(chown(path.c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    auto again = Open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Indirect(3, 0x10), 42u) << "its registers were changed";
    again.reset();
    ASSERT_TRUE(emu::SharedBoard::Remove(name_, &error)) << error;
  }
}
#endif

#if !defined(_WIN32)
// A process started with its standard descriptors closed (dacout ... >&-)
// must not get the board on one of them: what it then writes to standard
// output would go over the board's header.
TEST_F(SharedBoardTest, StandardOutputOfAProcessWithoutItNeverLandsInTheBoard) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    std::string error;
    auto board = emu::SharedBoard::Open(name_, emu::BoardConfig{}, &error);
    if (board == nullptr) _exit(2);
    board->SetIndirect(3, 0x10, 42);
    static const char kOutput[] = "lead := 0x1\n";
    for (int fd = 0; fd <= 2; ++fd) {
      const ssize_t written = write(fd, kOutput, sizeof kOutput - 1);
      (void)written;
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not open the board";
  auto board = Open();
  ASSERT_TRUE(board);
  EXPECT_EQ(board->Indirect(3, 0x10), 42u);
}
#endif

TEST(SharedBoardName, OnlyPlainNamesAreAccepted) {
  for (const char* good :
       {"a", "bench_1", "A-9", "x123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_TRUE(emu::SharedBoard::ValidName(good)) << good;
  }
  for (const char* bad : {"", "a/b", "..", "a b", "a\\b",
                          "x1234567890123456789012345678901234567890123456789012345678901234"}) {
    EXPECT_FALSE(emu::SharedBoard::ValidName(bad)) << bad;
    std::string error;
    EXPECT_EQ(emu::SharedBoard::Open(bad, emu::BoardConfig{}, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
