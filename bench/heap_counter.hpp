// heap_counter.hpp: what the program's operator new has handed out, for memory_probe.
//
// heap_counter.cpp replaces the global operator new and delete of the program it is linked
// into (glibc only: it sizes blocks with malloc_usable_size). A block counts with its
// footprint in the heap: its usable size plus the allocator's size word.
//
//   link_bench::heap::reset_peak();
//   const auto before = link_bench::heap::now();
//   run();
//   const std::size_t extra = link_bench::heap::peak_bytes() - before.live_bytes;
#pragma once

#include <cstddef>

namespace link_bench::heap {

struct Usage {
  std::size_t live_bytes = 0;   // footprint of the blocks not yet freed
  std::size_t live_blocks = 0;  // blocks not yet freed
  std::size_t allocations = 0;  // blocks handed out since the program started
};

[[nodiscard]] Usage now();
// The highest live_bytes since the last reset_peak() (or since the program started).
[[nodiscard]] std::size_t peak_bytes();
void reset_peak();

}  // namespace link_bench::heap
