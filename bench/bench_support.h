// bench/bench_support.h - what the benchmarks share: the driver loaded as a
// base module loads it (dlopen of the built library), a clock, medians, a
// process-shared pthread mutex for the baselines.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/driver_library.h"

namespace bench {

// The driver library built with the benchmarks, or the file that
// MDACOUT_BENCH_DRIVER names, loaded once; a driver that cannot be loaded
// aborts the program with the reason (host::ProcessDriver), since no
// benchmark means anything without it.
const host::DriverLibrary& Driver();

// ServiceName: a service name of at most 15 characters that no other
// process uses, so that named objects of two benchmark runs never meet.
std::string ServiceName(const char* tag);

// NowNs: the monotonic clock in nanoseconds.
std::int64_t NowNs();

// SharedPthreadMutex: a process-shared pthread mutex in its own shared
// anonymous mapping (sizeof(pthread_mutex_t) bytes, to be unmapped by the
// caller), robust and recursive or plain; null if no memory was had.
pthread_mutex_t* SharedPthreadMutex(bool robust);

// Median of the samples (the mean of the middle two for an even count);
// 0 for none. Reorders `samples`.
double Median(std::vector<double>& samples);

}  // namespace bench

#endif  // BENCH_BENCH_SUPPORT_H
