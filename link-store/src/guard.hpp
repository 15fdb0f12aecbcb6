// guard.hpp: where exceptions stop. Every public entry point of the store runs its whole
// work inside guarded(), so that running out of memory (std::bad_alloc from a string or a
// vector) is an error and never reaches the caller.
#pragma once

#include <expected>
#include <new>
#include <string>

#include "link_store/error.hpp"

namespace link_store::detail {

// Runs `run`, a callable returning std::expected<T, Error>; an exception becomes
// "store error: out of memory" or "store error: internal error". Whatever `run` built is
// destroyed on the way out, and an open transaction is rolled back by its owner.
template <class Run>
[[nodiscard]] auto guarded(Run&& run) noexcept -> decltype(run()) {
  bool out_of_memory = true;
  try {
    return run();
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
    out_of_memory = false;
  }
  try {
    if (out_of_memory) {
      return std::unexpected(Error{ErrorCode::OutOfMemory, "store error: out of memory"});
    }
    return std::unexpected(Error{ErrorCode::Failed, "store error: internal error"});
  } catch (const std::bad_alloc&) {
    // Not even the message fits: the phrase alone, short enough to need no allocation.
    return std::unexpected(Error{ErrorCode::OutOfMemory, "store error"});
  }
}

}  // namespace link_store::detail
