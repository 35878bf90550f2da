// tests/stress/control_block.h - the memory that the stress supervisor and
// its worker processes share: one slot per worker instance, with a slot per
// thread, and the request log (a ring of marks, see sequence_check.h).
//
// Workers write their counts and the state of the command in flight into
// their slots, so that the supervisor can see a command that never ends and
// keeps the counts of workers it has killed. Each register request is
// logged as it reaches the board; the supervisor reads the log as it grows
// and checks it.
#ifndef TESTS_STRESS_CONTROL_BLOCK_H
#define TESTS_STRESS_CONTROL_BLOCK_H

#include <atomic>
#include <cstdint>
#include <string>

#include "sequence_check.h"

namespace stress {

inline constexpr int kMaxThreads = 8;
// The last thread slot belongs to the worker's set-up, on its main thread.
inline constexpr int kSetupThread = kMaxThreads - 1;
inline constexpr int kMaxInstances = 4096;
inline constexpr std::uint64_t kLogCapacity = 1u << 20;

enum class Phase : std::uint32_t { Free, Starting, Running, Dead };

struct ThreadSlot {
  std::atomic<std::int64_t> commandStartNs;  // 0 between commands
  std::atomic<std::uint32_t> inCommand;      // from its first request until the command returns
  // The log slot this thread is writing: `reserving` is 1 from before it
  // takes a slot until the mark is written, `reserved` then holds the
  // slot's index + 1 (0 while not yet known).
  std::atomic<std::uint32_t> reserving;
  std::atomic<std::uint64_t> reserved;
  std::atomic<std::uint64_t> commands;
  std::atomic<std::int64_t> longestNs;
  std::atomic<std::uint64_t> overBound;  // commands that took longer than the bound
  std::atomic<std::uint64_t> failed;     // commands that answered a failure
};

struct WorkerSlot {
  std::atomic<std::int32_t> pid;
  std::atomic<Phase> phase;
  std::atomic<std::int64_t> startedNs;
  ThreadSlot threads[kMaxThreads];
};

struct ControlBlock {
  std::int64_t boundNs;
  std::atomic<std::uint32_t> stop;
  std::atomic<std::uint64_t> writeIndex;
  std::atomic<std::uint64_t> readIndex;
  WorkerSlot workers[kMaxInstances];
  std::atomic<std::uint64_t> log[kLogCapacity];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free && std::atomic<Phase>::is_always_lock_free,
              "the shared counters need lock-free atomics");

// SharedControl: the control block mapped into this process.
class SharedControl {
 public:
  // Create makes the block `name` (a POSIX shared memory name, "/...")
  // fresh; Open maps an existing one. Null with *error on failure.
  static SharedControl* Create(const std::string& name, std::string* error);
  static SharedControl* Open(const std::string& name, std::string* error);
  static void Remove(const std::string& name);
  // SharedControl takes over a mapping of the whole block.
  explicit SharedControl(ControlBlock* block) : block_(block) {}
  ~SharedControl();
  SharedControl(const SharedControl&) = delete;
  SharedControl& operator=(const SharedControl&) = delete;

  ControlBlock& Block() { return *block_; }

 private:
  ControlBlock* block_;
};

// LogRequest appends a mark to the log for the thread of `slot`. When the
// ring is full it waits for the supervisor to read on.
void LogRequest(ControlBlock& block, ThreadSlot& slot, const RequestMark& mark);

}  // namespace stress

#endif  // TESTS_STRESS_CONTROL_BLOCK_H
