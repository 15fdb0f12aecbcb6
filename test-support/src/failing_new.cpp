// The global operator new and delete of a program whose allocations are made to fail one at a
// time (see failing_allocations.hpp).
#include <cstddef>
#include <cstdlib>
#include <new>

#include "test_support/failing_allocations.hpp"

namespace test_support {

namespace {

// Allocations counted on this thread since arm_allocation_failure(); the one numbered
// `fail_at` fails.
thread_local bool armed = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t fail_at = 0;

void* (*raw_memory)(std::size_t) = nullptr;  // std::malloc when not set

void* allocate(std::size_t size) {
  if (next_allocation_fails()) throw std::bad_alloc();
  const std::size_t bytes = size == 0 ? 1 : size;
  void* block = raw_memory != nullptr ? raw_memory(bytes) : std::malloc(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void arm_allocation_failure(std::size_t n) noexcept {
  allocations = 0;
  fail_at = n;
  armed = true;
}

bool disarm_allocation_failure() noexcept {
  armed = false;
  return allocations >= fail_at;
}

bool next_allocation_fails() noexcept {
  if (!armed) return false;
  return ++allocations == fail_at;
}

void take_memory_from(void* (*raw_malloc)(std::size_t)) noexcept { raw_memory = raw_malloc; }

}  // namespace test_support

void* operator new(std::size_t size) { return test_support::allocate(size); }
void* operator new[](std::size_t size) { return test_support::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return test_support::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return test_support::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
