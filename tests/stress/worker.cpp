#include "worker.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "control_block.h"
#include "emu/shared_board.h"
#include "host/driver_library.h"

namespace stress {
namespace {

constexpr std::int32_t kServiceIndex = 1;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CommandContext: what the hook needs to know of the command that the
// calling thread is running.
struct CommandContext {
  ControlBlock* block = nullptr;
  ThreadSlot* slot = nullptr;
  RequestMark mark;
};

thread_local CommandContext* tCommand = nullptr;

// HookedBase: the base module's object as the driver sees it (the shared
// leading layout first), logging each request before the board serves it.
struct HookedBase {
  SideBaseObject head;
  emu::Board* board;

  static std::int32_t Entry(void* object, std::uint32_t, std::uint32_t op, RegRequest* request) {
    auto* self = static_cast<HookedBase*>(object);
    if (CommandContext* command = tCommand) {
      if (command->mark.request == 0) command->slot->inCommand.store(1);
      LogRequest(*command->block, *command->slot, command->mark);
      command->mark.request = (command->mark.request + 1) & 0xFFu;
    }
    return self->board->Handle(op, request);
  }
};

// Command: one application command with its argument block.
struct Command {
  std::uint32_t code;
  std::uint32_t words[5];
};

// PickCommand: a mix of read-modify-write commands, mostly short ones, a
// few that pause with the service held (so that kills often find a worker
// inside one), now and then an availability query (a long sequence of
// identifier reads).
Command PickCommand(std::mt19937_64& random) {
  const auto roll = static_cast<std::uint32_t>(random() % 1000u);
  const auto any = static_cast<std::uint32_t>(random());
  if (roll < 350) return {DACCMD_SET_WORD16, {any & 0xFFFFu}};
  if (roll < 500) return {DACCMD_START, {}};
  if (roll < 650) return {DACCMD_STOP, {}};
  if (roll < 750) return {DACCMD_SET_LEAD, {any & 3u}};
  if (roll < 830) return {DACCMD_GET_LEAD, {}};
  if (roll < 880) return {DACCMD_SET_LEADFIELDS, {any & 0x1Fu, 1, 0, (any >> 8) & 0x1Fu, 1}};
  if (roll < 920) return {DACCMD_GET_STATUS, {}};
  if (roll < 950) return {SVC_CMD_GETCAPS, {}};
  if (roll < 960) return {DACCMD_PULSE_WAIT, {}};
  if (roll < 975) return {DACCMD_SET_SEL0, {any & 3u}};
  if (roll < 990) return {DACCMD_SET_SEL1, {any & 3u}};
  return {DACCMD_RESET, {}};
}

void RunThread(ControlBlock* block, const host::ModuleHandle* module, emu::Board* board,
               std::uint32_t instance, int thread, std::uint64_t seed) {
  ThreadSlot& slot = block->workers[instance].threads[thread];
  std::mt19937_64 random(seed * 1000003u + static_cast<std::uint64_t>(thread));
  CommandContext context;
  context.block = block;
  context.slot = &slot;
  context.mark.instance = instance;
  context.mark.thread = static_cast<std::uint32_t>(thread);
  tCommand = &context;
  std::uint64_t commands = 0;
  while (block->stop.load() == 0) {
    Command command = PickCommand(random);
    context.mark.command = (context.mark.command + 1) & 0xFFFFFFu;
    context.mark.request = 0;
    const std::int64_t start = NowNs();
    slot.commandStartNs.store(start);
    const std::int32_t status = module->Service(kServiceIndex, command.code, command.words);
    const std::int64_t took = NowNs() - start;
    slot.commandStartNs.store(0);
    slot.inCommand.store(0);
    slot.commands.fetch_add(1);
    if (took > slot.longestNs.load()) slot.longestNs.store(took);
    if (took > block->boundNs) slot.overBound.fetch_add(1);
    // The lead-field commands answer a warning when no block leads.
    if (status < 0) slot.failed.fetch_add(1);
    // The board keeps a trace of this process's requests; keep it short.
    if ((++commands & 255u) == 0) board->ClearTrace();
  }
  tCommand = nullptr;
}

}  // namespace

int RunWorker(const WorkerOptions& options) {
  std::string error;
  std::unique_ptr<SharedControl> control(SharedControl::Open(options.controlName, &error));
  if (!control || options.instance >= kMaxInstances || options.threads < 1 ||
      options.threads >= kMaxThreads) {
    std::fprintf(stderr, "stress worker %u: %s\n", options.instance,
                 control ? "bad instance or thread count" : error.c_str());
    return 2;
  }
  ControlBlock& block = control->Block();
  WorkerSlot& slot = block.workers[options.instance];
  auto board = emu::SharedBoard::Open(options.boardName, emu::BoardConfig{}, &error);
  host::DriverLibrary driver;
  if (!board || !driver.Load(options.driverPath, &error)) {
    std::fprintf(stderr, "stress worker %u: %s\n", options.instance, error.c_str());
    return 2;
  }
  HookedBase base{};
  base.head.pid = board->Config().pid;
  std::snprintf(base.head.name, sizeof base.head.name, "STRESSBASE");
  base.board = board.get();

  int exitStatus = 0;
  {
    host::ModuleHandle module(driver);
    // The set-up's own requests (the availability query) are logged too,
    // as commands of the set-up thread.
    CommandContext setup;
    setup.block = &block;
    setup.slot = &slot.threads[kSetupThread];
    setup.mark.instance = options.instance;
    setup.mark.thread = kSetupThread;
    setup.mark.command = 1;
    std::uint32_t caps[2] = {0, 0};
    if (module.CreateData(nullptr, {}) <= 0 || module.Attach(&base, &HookedBase::Entry, "DAC0") != SIDE_OK ||
        module.NameServices({{options.serviceName, kServiceIndex}}) != SIDE_OK) {
      exitStatus = 2;
    } else {
      tCommand = &setup;
      setup.slot->commandStartNs.store(NowNs());
      module.Service(kServiceIndex, SVC_CMD_GETCAPS, caps);
      setup.slot->commandStartNs.store(0);
      setup.slot->inCommand.store(0);
      tCommand = nullptr;
      if (caps[0] != 1) exitStatus = 2;
    }
    if (exitStatus == 0) {
      slot.phase.store(Phase::Running);
      std::vector<std::thread> threads;
      for (int t = 0; t < options.threads; ++t) {
        threads.emplace_back(RunThread, &block, &module, board.get(), options.instance, t, options.seed);
      }
      for (std::thread& thread : threads) thread.join();
    } else {
      std::fprintf(stderr, "stress worker %u: the module could not be set up (caps %u)\n", options.instance,
                   caps[0]);
    }
  }
  return exitStatus;
}

}  // namespace stress
