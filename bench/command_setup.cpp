/*
 * Writes out each measured command as plain register calls and prepares a module to compare them
 * with. The constructor attaches the module to an emulated register file, runs the first
 * capabilities command and then sets the lead bit. Baselines enter the same register file through
 * the same function, so one request counter covers both sides. SameCalls uses that counter to
 * check that a comparison is fair before anything is timed.
 */
#include "command_setup.h"

#include <sys/mman.h>

#include <cstring>

#include "bench_support.h"

namespace bench {
namespace {

constexpr std::int32_t kMainBlock = 14;
constexpr std::int32_t kDacBlock = 15;
constexpr std::int32_t kServiceIndex = CommandSetup::kServiceIndex;
constexpr std::uint32_t kLeadBit = 1u << 4;
constexpr std::uint32_t kRunBit = 1u << 5;

void GetStatusDirect(const Calls& calls, std::uint32_t* args) {
  RegRequest r{};
  r.serviceIndex = kServiceIndex;
  r.block = kDacBlock;
  r.reg = 0;
  calls.Issue(REG_READ_DIRECT, &r);
  args[0] = r.value;
}

// Sets the run bit in the DAC block and goes on to the main block only if the DAC block does not
// lead. With the main block alone leading this makes four calls, and main goes from 0x10 to 0x30.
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

// Bit 0 of the argument sets or clears the DAC block's lead bit, bit 1 the main block's. An
// argument of 2 makes main lead: two reads and two writes, then the three extra writes, seven
// calls in all.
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
  // Tests the value just written, without another read, which would change the call count.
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
    // A failed read ends the search and looks the same to the caller as an absent block.
    if (calls.Issue(REG_READ_INDIRECT, &r) != 0) return -1;
    if (r.value == id) return block;
  }
  return -1;
}

// The first-use flag that base command 1 tests, as the driver keeps it in
// the service's shared block.
volatile std::uint32_t gInitDone = 1;

// Both searches run even if the first finds nothing. The flag is volatile so that its load and
// test stay in the measured code although nothing here changes it.
void CapsDirect(const Calls& calls, std::uint32_t* args) {
  args[1] = DACOUT_SERVICE_ATTRIBUTE;
  const std::int32_t main = FindBlockDirect(calls, MAIN_BLOCK_ID);
  const std::int32_t dac = FindBlockDirect(calls, DAC_BLOCK_ID);
  const bool available = main != -1 && dac != -1;
  if (available && gInitDone == 0) args[1] = 0;  // never: the first use is past
  args[0] = available ? 1u : 0u;
}

}  // namespace

// The order matters: command_bench.cpp picks cases by index, while FindCase goes by name.
const CommandCase kCommandCases[4] = {
    {"GetStatus", DACCMD_GET_STATUS, 0, GetStatusDirect},
    {"Start", DACCMD_START, 0, StartDirect},
    {"SetLeadMain", DACCMD_SET_LEAD, 2, SetMainLeadDirect},
    {"CapsAfterFirstUse", SVC_CMD_GETCAPS, 0, CapsDirect},
};

const CommandCase* FindCase(const char* name) {
  for (const CommandCase& command : kCommandCases) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

CommandSetup::CommandSetup(const std::string& serviceName)
    : file_(&state_, kMainBlock, kDacBlock, 5),
      module_(Driver()),
      plainLock_(SharedPthreadMutex(false)),
      robustLock_(SharedPthreadMutex(true)) {
  module_.CreateData(nullptr, {});
  module_.Attach(file_.BaseObject(), &RegisterFile::BaseEntry, "DAC0");
  module_.NameServices({{serviceName, kServiceIndex}});
  std::uint32_t caps[2] = {0, 0};
  // The first base command 1 finds the blocks and runs the first-use
  // reset; every later one only searches.
  module_.Service(kServiceIndex, SVC_CMD_GETCAPS, caps);
  ready_ = plainLock_ != nullptr && robustLock_ != nullptr && caps[0] == 1;
  // The main block leads, the DAC block does not.
  file_.Indirect(kMainBlock, 0) = kLeadBit;
  calls_ = {&RegisterFile::BaseEntry, file_.BaseObject()};
}

CommandSetup::~CommandSetup() {
  module_.Destroy();
  for (pthread_mutex_t* lock : {plainLock_, robustLock_}) {
    if (lock == nullptr) continue;
    pthread_mutex_destroy(lock);
    munmap(lock, sizeof(pthread_mutex_t));
  }
}

// Runs the command once on each side and compares the number of calls, not their contents. If the
// counter goes 100, 104, 108, both made 4. When the driver fails, *requests is left untouched.
bool CommandSetup::SameCalls(const CommandCase& command, std::uint64_t* requests) {
  std::uint32_t args[2] = {command.word0, 0};
  const std::uint64_t before = Requests();
  if (Command(command.code, args) != SIDE_OK) return false;
  const std::uint64_t driverRequests = Requests() - before;
  // The driver may have overwritten the word, as GetStatus's baseline does with its result.
  args[0] = command.word0;
  Direct(command.baseline, args);
  const std::uint64_t directRequests = Requests() - before - driverRequests;
  *requests = driverRequests;
  return driverRequests == directRequests;
}

}  // namespace bench
