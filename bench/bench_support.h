// bench/bench_support.h - what the benchmarks share: the driver loaded as a
// base module loads it (dlopen of the built library), a clock, medians.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/driver_library.h"

namespace bench {

// The driver library built with the benchmarks, loaded once; a driver that
// cannot be loaded aborts the program with the reason (host::ProcessDriver),
// since no benchmark means anything without it.
const host::DriverLibrary& Driver();

// ServiceName: a service name of at most 15 characters that no other
// process uses, so that named objects of two benchmark runs never meet.
std::string ServiceName(const char* tag);

// NowNs: the monotonic clock in nanoseconds.
std::int64_t NowNs();

// Median of the samples (the mean of the middle two for an even count);
// 0 for none. Reorders `samples`.
double Median(std::vector<double>& samples);

}  // namespace bench

#endif  // BENCH_BENCH_SUPPORT_H
