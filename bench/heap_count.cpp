/*
 * Replaces the global operator new and delete with malloc and free while keeping a running total
 * of bytes held. Both directions count the block's usable size, so a block takes off exactly what
 * it added. The total is atomic but relaxed: it is a plain sum and orders no other memory.
 */
#include "heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {

std::atomic<std::int64_t> gBytesInUse{0};

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which operator new would take for a failure and throw.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    gBytesInUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  }
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  // The size must be read before free, while the block is still valid.
  gBytesInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

std::int64_t HeapBytesInUse() { return gBytesInUse.load(std::memory_order_relaxed); }

}  // namespace bench

void* operator new(std::size_t size) {
  void* block = bench::Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return bench::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return bench::Allocate(size); }
void operator delete(void* block) noexcept { bench::Release(block); }
void operator delete[](void* block) noexcept { bench::Release(block); }
// The size passed in is ignored, since it can be smaller than the usable size that was added.
void operator delete(void* block, std::size_t) noexcept { bench::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { bench::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { bench::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { bench::Release(block); }
