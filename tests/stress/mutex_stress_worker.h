// tests/stress/mutex_stress_worker.h - one worker process of the mutex
// stress run (mutex_stress_worker.cpp).
#ifndef TESTS_STRESS_MUTEX_STRESS_WORKER_H
#define TESTS_STRESS_MUTEX_STRESS_WORKER_H

#include <cstdint>
#include <string>

#include "mutex_stress_block.h"

namespace stress {

struct MutexWorkerOptions {
  std::string blockName;  // the shared block (shared memory name)
  std::string mutexName;  // the named mutex, the same in every worker
  std::uint32_t instance = 0;
  int threads = 3;
  std::uint64_t seed = 1;
};

// RunMutexWorker: the worker's whole life; answers its exit status (0 when
// it was stopped, 2 when its set-up failed).
int RunMutexWorker(const MutexWorkerOptions& options);

}  // namespace stress

#endif  // TESTS_STRESS_MUTEX_STRESS_WORKER_H
