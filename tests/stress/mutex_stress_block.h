// tests/stress/mutex_stress_block.h - the memory that the mutex stress run's
// supervisor and workers share, 32- and 64-bit processes alike: fixed-width
// fields only, each atomic one reached through std::atomic_ref.
//
// The critical section's data (`counter` above all) is what the mutex
// guards. A holder reads `counter`, lingers, checks that nobody changed it,
// writes it back one higher and then counts the section in `completed`. A
// holder killed between that write and that count leaves `counter` one
// ahead; the next holder, who gets the mutex as abandoned, accounts for it
// in `landedByDead`. So after every take `counter` must equal `completed +
// landedByDead` (or one more, right after an abandoned take); anything else
// is a lost update.
#ifndef TESTS_STRESS_MUTEX_STRESS_BLOCK_H
#define TESTS_STRESS_MUTEX_STRESS_BLOCK_H

#include <atomic>
#include <cstdint>

namespace stress {

inline constexpr std::uint32_t kMutexBlockMagic = 0x4D535442u;
inline constexpr int kMutexWorkers = 64;  // worker instances alive at a time, at most
inline constexpr int kMutexThreads = 8;   // threads per worker, at most

// The violations the run counts; the supervisor prints them by these names.
enum Violation : int {
  kSecondHolder,     // a holder found another inside, or its counter changed under it
  kLostUpdate,       // counter and the finished sections disagree
  kCleanTakeOfDead,  // a take answered Acquired though the last holder never left
  kFailedTake,       // a take or a release failed
  kStall,            // a wait went on longer than the bound
  kViolationCount
};

// The events the run counts.
enum Event : int {
  kTakes,
  kAbandonedTakes,
  kRecursiveTakes,
  kThreadsEndedHolding,
  kForkChildren,
  kForkChildrenEndedHolding,
  kEventCount
};

struct MutexThreadSlot {
  alignas(8) std::int64_t waitStartNs;  // 0 while not waiting
};

struct MutexWorkerSlot {
  std::int32_t pid;  // 0: free
  std::uint32_t bits;
  MutexThreadSlot threads[kMutexThreads];
};

struct MutexStressBlock {
  std::uint32_t magic;
  std::uint32_t stop;
  // Guarded by the mutex.
  std::uint32_t counter;  // the non-atomic counter
  std::uint32_t completed;
  std::uint32_t landedByDead;
  std::uint32_t inside;     // holders inside (an atomic count, to see a second)
  std::uint32_t holderTid;  // the thread inside (0: none)
  std::uint32_t pad;
  std::uint32_t violations[kViolationCount];
  std::uint32_t events[kEventCount];
  MutexWorkerSlot workers[kMutexWorkers];
};

inline std::atomic_ref<std::uint32_t> Ref(std::uint32_t& field) {
  return std::atomic_ref<std::uint32_t>(field);
}
inline std::atomic_ref<std::int64_t> Ref(std::int64_t& field) { return std::atomic_ref<std::int64_t>(field); }
inline std::atomic_ref<std::int32_t> Ref(std::int32_t& field) { return std::atomic_ref<std::int32_t>(field); }

static_assert(std::atomic_ref<std::int64_t>::is_always_lock_free &&
                  std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "the shared block needs lock-free atomics on every target");
static_assert(sizeof(MutexWorkerSlot) == 8 + 8 * kMutexThreads, "one layout on every target");

}  // namespace stress

#endif  // TESTS_STRESS_MUTEX_STRESS_BLOCK_H
