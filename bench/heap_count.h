// bench/heap_count.h - how many bytes the program holds through operator
// new. The benchmark program replaces the global operator new and delete
// (heap_count.cpp); the driver library, loaded into it, allocates through
// them as well, so a module's own memory shows in the count.
#ifndef BENCH_HEAP_COUNT_H
#define BENCH_HEAP_COUNT_H

#include <cstdint>

namespace bench {

// HeapBytesInUse: bytes allocated by operator new and not yet deleted
// (as malloc sized the blocks).
std::int64_t HeapBytesInUse();

}  // namespace bench

#endif  // BENCH_HEAP_COUNT_H
