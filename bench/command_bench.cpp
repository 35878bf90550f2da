// Command overhead: each command through SIDE_entry against the same
// register calls made directly under one uncontended process-shared pthread
// mutex, the least a command serialised across processes can cost.
//
// Driver and baseline run in alternating batches inside one benchmark, so
// that a noisy machine slows both alike; the figure that matters is the
// counter `ratio` (driver time / baseline time). A second baseline takes a
// robust, recursive process-shared mutex instead (`robust_ns`,
// `ratio_robust`): the kind of lock the driver must use, since a mutex
// whose holder was killed has to pass to the next waiter. It shows how much
// of the gap the lock's kind accounts for and how much the driver's own
// path.
//
// The main block sits at 14 and the DAC block at 15, so base command 1
// searches as far as a search can go with both blocks present (15 + 16
// identifier reads); the main block leads, so DACCMD_START reads and writes
// both blocks.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "register_file.h"

namespace bench {
namespace {

constexpr std::int32_t kMainBlock = 14;
constexpr std::int32_t kDacBlock = 15;
constexpr std::int32_t kServiceIndex = 1;
constexpr std::uint32_t kLeadBit = 1u << 4;
constexpr std::uint32_t kRunBit = 1u << 5;
constexpr int kBatch = 64;

// Calls: the base module as the baseline reaches it, through a function
// pointer as the driver does.
struct Calls {
  BaseEntryFn entry;
  void* object;
  std::int32_t Issue(std::uint32_t op, RegRequest* request) const {
    return entry(object, 0, op, request);
  }
};

// The baselines: what each command does to the registers, written out.
void GetStatusDirect(const Calls& calls, std::uint32_t* args) {
  RegRequest r{};
  r.serviceIndex = kServiceIndex;
  r.block = kDacBlock;
  r.reg = 0;
  calls.Issue(REG_READ_DIRECT, &r);
  args[0] = r.value;
}

void StartDirect(const Calls& calls, std::uint32_t*) {
  RegRequest r{};
  r.serviceIndex = kServiceIndex;
  r.block = kDacBlock;
  r.reg = 0;
  calls.Issue(REG_READ_INDIRECT, &r);
  r.value |= kRunBit;
  calls.Issue(REG_WRITE_INDIRECT, &r);
  if ((r.value & kLeadBit) != 0) return;
  r.block = kMainBlock;
  calls.Issue(REG_READ_INDIRECT, &r);
  if ((r.value & kLeadBit) != 0) {
    r.value |= kRunBit;
    calls.Issue(REG_WRITE_INDIRECT, &r);
  }
}

void SetMainLeadDirect(const Calls& calls, std::uint32_t* args) {
  const std::uint32_t input = args[0];
  RegRequest r{};
  r.serviceIndex = kServiceIndex;
  r.block = kDacBlock;
  r.reg = 0;
  calls.Issue(REG_READ_INDIRECT, &r);
  r.value = (input & 1u) != 0 ? (r.value | kLeadBit) : (r.value & ~kLeadBit);
  calls.Issue(REG_WRITE_INDIRECT, &r);
  r.block = kMainBlock;
  calls.Issue(REG_READ_INDIRECT, &r);
  r.value = (input & 2u) != 0 ? (r.value | kLeadBit) : (r.value & ~kLeadBit);
  calls.Issue(REG_WRITE_INDIRECT, &r);
  if ((r.value & kLeadBit) != 0) {
    r.value &= ~(1u << 6);
    calls.Issue(REG_WRITE_INDIRECT, &r);
    r.reg = 3;
    r.value = 0x800C;
    calls.Issue(REG_WRITE_INDIRECT, &r);
    r.reg = 4;
    r.value = 1;
    calls.Issue(REG_WRITE_INDIRECT, &r);
  }
}

std::int32_t FindBlockDirect(const Calls& calls, std::uint32_t id) {
  RegRequest r{};
  r.serviceIndex = kServiceIndex;
  r.reg = REG_BLOCK_ID;
  for (std::int32_t block = 0; block < REG_BLOCK_COUNT; ++block) {
    r.block = block;
    if (calls.Issue(REG_READ_INDIRECT, &r) != 0) return -1;
    if (r.value == id) return block;
  }
  return -1;
}

// The first-use flag that base command 1 tests, as the driver keeps it in
// the service's shared block.
volatile std::uint32_t gInitDone = 1;

void CapsDirect(const Calls& calls, std::uint32_t* args) {
  args[1] = DACOUT_SERVICE_ATTRIBUTE;
  const std::int32_t main = FindBlockDirect(calls, MAIN_BLOCK_ID);
  const std::int32_t dac = FindBlockDirect(calls, DAC_BLOCK_ID);
  const bool available = main != -1 && dac != -1;
  if (available && gInitDone == 0) args[1] = 0;  // never: the first use is past
  args[0] = available ? 1u : 0u;
}

using Baseline = void (*)(const Calls&, std::uint32_t*);

// Setup: a module attached to a register file with its service named, and
// the baseline's process-shared mutex in shared memory.
class Setup {
 public:
  Setup() : file_(&state_, kMainBlock, kDacBlock, 5), module_(Driver()) {
    void* memory = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    void* robustMemory = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    lock_ = memory == MAP_FAILED ? nullptr : static_cast<pthread_mutex_t*>(memory);
    robustLock_ =
        robustMemory == MAP_FAILED ? nullptr : static_cast<pthread_mutex_t*>(robustMemory);
    if (lock_ != nullptr && robustLock_ != nullptr) {
      pthread_mutexattr_t attributes;
      pthread_mutexattr_init(&attributes);
      pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
      pthread_mutex_init(lock_, &attributes);
      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
      pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
      pthread_mutex_init(robustLock_, &attributes);
      pthread_mutexattr_destroy(&attributes);
    }
    module_.CreateData(nullptr, {});
    module_.Attach(file_.BaseObject(), &RegisterFile::BaseEntry, "DAC0");
    module_.NameServices({{ServiceName("cmd"), kServiceIndex}});
    std::uint32_t caps[2] = {0, 0};
    // The first base command 1 finds the blocks and runs the first-use
    // reset; every later one only searches.
    module_.Service(kServiceIndex, SVC_CMD_GETCAPS, caps);
    ready_ = lock_ != nullptr && robustLock_ != nullptr && caps[0] == 1;
    // The main block leads, the DAC block does not.
    file_.Indirect(kMainBlock, 0) = kLeadBit;
    calls_ = {&RegisterFile::BaseEntry, file_.BaseObject()};
  }
  ~Setup() {
    module_.Destroy();
    for (pthread_mutex_t* lock : {lock_, robustLock_}) {
      if (lock == nullptr) continue;
      pthread_mutex_destroy(lock);
      munmap(lock, sizeof(pthread_mutex_t));
    }
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  bool Ready() const { return ready_; }
  std::int32_t Command(std::uint32_t code, std::uint32_t* args) const {
    return module_.Service(kServiceIndex, code, args);
  }
  void Direct(Baseline baseline, std::uint32_t* args) {
    pthread_mutex_lock(lock_);
    baseline(calls_, args);
    pthread_mutex_unlock(lock_);
  }
  void DirectRobust(Baseline baseline, std::uint32_t* args) {
    pthread_mutex_lock(robustLock_);
    baseline(calls_, args);
    pthread_mutex_unlock(robustLock_);
  }
  std::uint64_t Requests() const { return file_.Requests(); }

 private:
  RegisterFileState state_{};
  RegisterFile file_;
  host::ModuleHandle module_;
  pthread_mutex_t* lock_ = nullptr;
  pthread_mutex_t* robustLock_ = nullptr;
  Calls calls_{};
  bool ready_ = false;
};

void SideBySide(benchmark::State& state, std::uint32_t code, std::uint32_t word0,
                Baseline baseline) {
  auto setup = std::make_unique<Setup>();
  if (!setup->Ready()) {
    state.SkipWithError("the module did not find its blocks");
    return;
  }
  std::uint32_t args[2] = {word0, 0};
  // Both sides must make the same register calls.
  const std::uint64_t before = setup->Requests();
  if (setup->Command(code, args) != SIDE_OK) {
    state.SkipWithError("the command failed");
    return;
  }
  const std::uint64_t driverRequests = setup->Requests() - before;
  args[0] = word0;
  setup->Direct(baseline, args);
  const std::uint64_t directRequests = setup->Requests() - before - driverRequests;
  if (driverRequests != directRequests) {
    state.SkipWithError("driver and baseline make different register calls");
    return;
  }

  std::int64_t driverNs = 0;
  std::int64_t directNs = 0;
  std::int64_t robustNs = 0;
  std::uint64_t commands = 0;
  for (auto _ : state) {
    const std::int64_t t0 = NowNs();
    for (int i = 0; i < kBatch; ++i) {
      args[0] = word0;
      benchmark::DoNotOptimize(setup->Command(code, args));
    }
    const std::int64_t t1 = NowNs();
    for (int i = 0; i < kBatch; ++i) {
      args[0] = word0;
      setup->Direct(baseline, args);
      benchmark::ClobberMemory();
    }
    const std::int64_t t2 = NowNs();
    for (int i = 0; i < kBatch; ++i) {
      args[0] = word0;
      setup->DirectRobust(baseline, args);
      benchmark::ClobberMemory();
    }
    const std::int64_t t3 = NowNs();
    driverNs += t1 - t0;
    directNs += t2 - t1;
    robustNs += t3 - t2;
    commands += kBatch;
  }
  const auto n = static_cast<double>(commands);
  state.counters["requests"] = static_cast<double>(driverRequests);
  state.counters["driver_ns"] = static_cast<double>(driverNs) / n;
  state.counters["baseline_ns"] = static_cast<double>(directNs) / n;
  state.counters["robust_ns"] = static_cast<double>(robustNs) / n;
  state.counters["ratio"] = static_cast<double>(driverNs) / static_cast<double>(directNs);
  state.counters["ratio_robust"] = static_cast<double>(driverNs) / static_cast<double>(robustNs);
}

void BM_GetStatus(benchmark::State& state) {
  SideBySide(state, DACCMD_GET_STATUS, 0, GetStatusDirect);
}
void BM_Start(benchmark::State& state) { SideBySide(state, DACCMD_START, 0, StartDirect); }
void BM_SetLeadMain(benchmark::State& state) {
  SideBySide(state, DACCMD_SET_LEAD, 2, SetMainLeadDirect);
}
void BM_CapsAfterFirstUse(benchmark::State& state) {
  SideBySide(state, SVC_CMD_GETCAPS, 0, CapsDirect);
}

BENCHMARK(BM_GetStatus)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Start)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SetLeadMain)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CapsAfterFirstUse)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace bench
