// tests/stress/supervisor.h - the stress run: worker processes on one
// shared emulated board, killed with SIGKILL at random moments (often while
// they hold the service), replaced, and checked.
//
// What the run checks (each failure counts as a violation):
//   - no command of a live worker takes longer than the bound, and no
//     worker's set-up hangs;
//   - no command's register sequence interleaves with another's (the
//     request log, see sequence_check.h);
//   - every command answers success, and every worker that was not killed
//     set up and ended cleanly;
//   - once every worker is gone, the next set-up creates the shared state
//     afresh (the first-use reset of the DAC block runs again), and when it
//     closes, nothing of the run is left in /dev/shm.
#ifndef TESTS_STRESS_SUPERVISOR_H
#define TESTS_STRESS_SUPERVISOR_H

#include <cstdint>
#include <string>

namespace stress {

struct RunOptions {
  double seconds = 5.0;
  int workers = 4;
  int threads = 3;
  double boundMs = 5000.0;
  double killEveryMs = 40.0;  // mean time between two kills
  bool finishByKill = true;   // end by SIGKILL of every worker, else by a stop
  std::uint64_t seed = 0;     // 0: from the clock
  std::string driverPath;
  std::string self;  // this program, to start workers
};

// RunSupervisor: the whole run; prints the counts and answers 0 when no
// violation was seen, 1 otherwise, 2 when the run could not be set up.
int RunSupervisor(const RunOptions& options);

}  // namespace stress

#endif  // TESTS_STRESS_SUPERVISOR_H
