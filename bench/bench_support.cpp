/*
 * Supplies the benchmarks with a driver, a clock, service names, shareable mutexes and a median.
 * Callers subtract two clock readings and reduce the collected samples to a median, so a few
 * disturbed batches hardly move a result. Each shared mutex has its own mapping, which the caller
 * must unmap.
 */
#include "bench_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench {

const host::DriverLibrary& Driver() {
  // MDACOUT_BENCH_DRIVER names another build of the driver to measure (an
  // earlier version, say) with the same harness.
  const char* chosen = std::getenv("MDACOUT_BENCH_DRIVER");
  return host::ProcessDriver(chosen != nullptr && chosen[0] != '\0' ? chosen : MDACOUT_DRIVER_PATH);
}

std::string ServiceName(const char* tag) {
  static std::atomic<unsigned> counter{0};
  char name[16];
  // At most 3 + 7 + 1 + 2 = 13 characters, so nothing is truncated; the last number returns to 0
  // after 100 calls.
  std::snprintf(name, sizeof name, "%.3s%lu_%u", tag, static_cast<unsigned long>(getpid()) % 10000000ul,
                counter.fetch_add(1) % 100u);
  return name;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

pthread_mutex_t* SharedPthreadMutex(bool robust) {
  // A shared anonymous mapping survives fork, so parent and child lock the same mutex.
  void* memory =
      mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* mutex = static_cast<pthread_mutex_t*>(memory);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (robust) {
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  }
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return mutex;
}

double Median(std::vector<double>& samples) {
  if (samples.empty()) return 0.0;
  const std::size_t middle = samples.size() / 2;
  // No full sort: nothing before `middle` exceeds it afterwards, so that part's largest is the
  // other middle value. {4, 1, 3, 2} gives 3 and 2, hence 2.5.
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle), samples.end());
  const double upper = samples[middle];
  if (samples.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

}  // namespace bench
