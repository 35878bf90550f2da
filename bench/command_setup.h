// bench/command_setup.h - a module attached to the register file, and the
// baselines every command figure is measured against: the same register
// calls made directly under one process-shared mutex, either a plain one
// (the cheapest lock two processes can share) or a robust, recursive one
// (the kind of lock the driver must give: a mutex whose holder was killed
// has to pass to the next waiter).
//
// The main block sits at 14 and the DAC block at 15, so base command 1
// searches as far as a search can go with both blocks present (15 + 16
// identifier reads); the main block leads, so DACCMD_START reads and writes
// both blocks. The time benchmarks and the instruction counts share it.
#ifndef BENCH_COMMAND_SETUP_H
#define BENCH_COMMAND_SETUP_H

#include <pthread.h>

#include <cstdint>
#include <string>

#include "bench_support.h"
#include "host/driver_library.h"
#include "register_file.h"

namespace bench {

// Calls: the base module as the baseline reaches it, through a function
// pointer as the driver does.
struct Calls {
  BaseEntryFn entry;
  void* object;
  std::int32_t Issue(std::uint32_t op, RegRequest* request) const { return entry(object, 0, op, request); }
};

// A baseline: what one command does to the registers, written out.
using Baseline = void (*)(const Calls&, std::uint32_t*);

// CommandCase: a measured command, its first argument word and its
// baseline.
struct CommandCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t word0;
  Baseline baseline;
};

// The measured commands: GetStatus, Start, SetLeadMain, CapsAfterFirstUse.
extern const CommandCase kCommandCases[4];
// FindCase: the case of that name, or null.
const CommandCase* FindCase(const char* name);

// Which way a command is carried out.
enum class Side { Driver, Plain, Robust };

class CommandSetup {
 public:
  // The module names its service `serviceName`; processes that make a
  // setup with the same name share that service's mutex and nothing else.
  explicit CommandSetup(const std::string& serviceName = ServiceName("cmd"));
  ~CommandSetup();
  CommandSetup(const CommandSetup&) = delete;
  CommandSetup& operator=(const CommandSetup&) = delete;

  // Ready: the locks exist and the module found both blocks (its first
  // base command 1, with the first-use reset, is past).
  bool Ready() const { return ready_; }
  // SameCalls: driver and baseline make the same number of register calls
  // for `command`; *requests receives the driver's count.
  bool SameCalls(const CommandCase& command, std::uint64_t* requests);

  std::int32_t Command(std::uint32_t code, std::uint32_t* args) const {
    return module_.Service(kServiceIndex, code, args);
  }
  void Direct(Baseline baseline, std::uint32_t* args) {
    pthread_mutex_lock(plainLock_);
    baseline(calls_, args);
    pthread_mutex_unlock(plainLock_);
  }
  void DirectRobust(Baseline baseline, std::uint32_t* args) {
    pthread_mutex_lock(robustLock_);
    baseline(calls_, args);
    pthread_mutex_unlock(robustLock_);
  }
  // Run: `command` once on `side`, the argument word reset first.
  void Run(Side side, const CommandCase& command, std::uint32_t* args) {
    args[0] = command.word0;
    switch (side) {
      case Side::Driver: Command(command.code, args); break;
      case Side::Plain: Direct(command.baseline, args); break;
      case Side::Robust: DirectRobust(command.baseline, args); break;
    }
  }
  std::uint64_t Requests() const { return file_.Requests(); }
  // The register calls as a baseline makes them.
  const Calls& calls() const { return calls_; }

  static constexpr std::int32_t kServiceIndex = 1;

 private:
  RegisterFileState state_{};
  RegisterFile file_;
  host::ModuleHandle module_;
  pthread_mutex_t* plainLock_ = nullptr;
  pthread_mutex_t* robustLock_ = nullptr;
  Calls calls_{};
  bool ready_ = false;
};

}  // namespace bench

#endif  // BENCH_COMMAND_SETUP_H
