// Replacements of the global operator new and delete that keep the counts of heap_counter.hpp.
#include "heap_counter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace link_bench::heap {

namespace {

// The counters are atomic because any thread may allocate, and constant-initialised, so
// allocations made by static constructors before main are counted correctly.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> live_blocks{0};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> peak{0};

// On 64-bit glibc a 24-byte request has 24 usable bytes and counts as 32. The figure stays the
// same while the block lives, so release subtracts exactly what allocate added.
std::size_t footprint(void* block) { return malloc_usable_size(block) + sizeof(std::size_t); }

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  // operator new must return a non-null pointer even for size zero, while malloc(0) may return
  // null, which would look like exhaustion here.
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc requires in C11: 100
    // bytes at alignment 64 become 128.
    block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (block == nullptr) return nullptr;
  // fetch_add returns the value before the addition, so the footprint is added again to get the
  // total including this block.
  const std::size_t live = live_bytes.fetch_add(footprint(block)) + footprint(block);
  live_blocks.fetch_add(1);
  allocations.fetch_add(1);
  std::size_t highest = peak.load();
  // A failed exchange reloads highest, so the loop ends once this total is stored or another
  // thread has recorded one at least as high.
  while (live > highest && !peak.compare_exchange_weak(highest, live)) {
  }
  return block;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Deleting null is legal and must leave the counts alone. The footprint is read before free, since
// the block may not be inspected afterwards.
void release(void* block) noexcept {
  if (block == nullptr) return;
  live_bytes.fetch_sub(footprint(block));
  live_blocks.fetch_sub(1);
  std::free(block);
}

}  // namespace

// The three loads are separate, so the figures agree with each other only while no other thread
// allocates or frees.
Usage now() { return {live_bytes.load(), live_blocks.load(), allocations.load()}; }

std::size_t peak_bytes() { return peak.load(); }

// The peak restarts from what is live now, not from zero, so subtracting the live bytes of that
// moment gives the extra use.
void reset_peak() { peak.store(live_bytes.load()); }

}  // namespace link_bench::heap

namespace {

constexpr std::size_t plain = alignof(std::max_align_t);

std::size_t to_size(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

using link_bench::heap::allocate;
using link_bench::heap::allocate_or_throw;
using link_bench::heap::release;

void* operator new(std::size_t size) { return allocate_or_throw(size, plain); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, to_size(alignment));
}
// The nothrow forms report failure as null, so they call allocate directly.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, plain);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, to_size(alignment));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// Size and alignment arguments are ignored: the footprint comes from the block itself, and free
// accepts memory from both malloc and aligned_alloc.
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
// The language calls the nothrow forms when a constructor throws inside a nothrow new expression.
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release(block);
}
