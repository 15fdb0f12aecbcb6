// failing_allocations.hpp: a program's allocations made to fail one at a time.
//
// Linking link::test_failing_new replaces the global operator new and delete (all but the
// over-aligned forms, which nothing here uses) with ones that, once armed, count the
// allocations of the calling thread and fail the n-th: the throwing forms with
// std::bad_alloc, the nothrow forms with nullptr. Other allocators (SQLite's memory
// functions, a wrapped malloc) count and fail through next_allocation_fails().
//
//   test_support::arm_allocation_failure(3);
//   auto result = view.apply_delta(text);  // its third allocation fails
//   const bool reached = test_support::disarm_allocation_failure();
#pragma once

#include <cstddef>

namespace test_support {

// Starts counting this thread's allocations from 0; the one numbered n fails.
void arm_allocation_failure(std::size_t n) noexcept;

// Stops counting; true when the allocation to fail was reached (n or more were made).
bool disarm_allocation_failure() noexcept;

// Counts one allocation of this thread while armed; true when it is the one to fail.
bool next_allocation_fails() noexcept;

// Where operator new takes its memory: std::malloc unless set. A program that wraps malloc
// to count it sets the unwrapped one, so that each allocation is counted once.
void take_memory_from(void* (*raw_malloc)(std::size_t)) noexcept;

}  // namespace test_support
