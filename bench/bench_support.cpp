/*
 * Gives the benchmarks their shared helpers: the driver library, names for services, a monotonic
 * nanosecond clock and a median.
 */
#include "bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace bench {

const host::DriverLibrary& Driver() { return host::ProcessDriver(MDACOUT_DRIVER_PATH); }

std::string ServiceName(const char* tag) {
  static std::atomic<unsigned> counter{0};
  // The longest name takes 3 + 7 + 1 + 2 = 13 characters, so it fits with its terminator.
  char name[16];
  std::snprintf(name, sizeof name, "%.3s%lu_%u", tag,
                static_cast<unsigned long>(getpid()) % 10000000ul, counter.fetch_add(1) % 100u);
  return name;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double Median(std::vector<double>& samples) {
  if (samples.empty()) return 0.0;
  const std::size_t middle = samples.size() / 2;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle),
                   samples.end());
  const double upper = samples[middle];
  if (samples.size() % 2 == 1) return upper;
  // nth_element leaves nothing larger before the middle, so the other middle value is the largest
  // there: 4, 1, 3, 2 gives 3 and 2, hence 2.5.
  const double lower =
      *std::max_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

}  // namespace bench
