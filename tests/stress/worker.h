// tests/stress/worker.h - one worker process of the stress run.
//
// A worker loads the driver as a base module does, attaches a module to the
// shared emulated board through a logging hook (each register request is
// logged before the board carries it out) and runs several threads that
// issue read-modify-write commands, picked at random, on the one service
// until the supervisor stops or kills it.
#ifndef TESTS_STRESS_WORKER_H
#define TESTS_STRESS_WORKER_H

#include <cstdint>
#include <string>

namespace stress {

struct WorkerOptions {
  std::string controlName;  // the control block (shared memory name)
  std::string boardName;    // the shared emulated board
  std::string serviceName;  // the service name, the same in every worker
  std::string driverPath;
  std::uint32_t instance = 0;
  int threads = 3;
  std::uint64_t seed = 1;
};

// RunWorker: the worker's whole life; answers its exit status (0 when it
// was stopped after a clean run, 2 when its set-up failed).
int RunWorker(const WorkerOptions& options);

}  // namespace stress

#endif  // TESTS_STRESS_WORKER_H
