// release.hpp: freeing rows that the view lets go, without nlohmann::json's work stack.
//
// nlohmann::json's destructor moves the children of every array and object onto a vector
// it allocates, so that values nested to any depth can be freed without recursion: two more
// allocations and a move of every child for each row. Rows come from the JSON reader, nested
// at most max_nesting_depth deep, so plain recursion frees them, children first, without
// allocating. Anything deeper is left to the destructor.
//
//   release(rows[i]);          // rows[i] is null now; its memory is back with the allocator
#pragma once

#include <span>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// Frees everything `value` holds and leaves it null.
void release(Json& value) noexcept;

// Releases values when it goes out of scope, also while an exception unwinds past it: a
// document left half-read when memory ran out is freed without asking for more. Values
// moved out before then are null and cost nothing.
class ReleasedOnExit {
 public:
  explicit ReleasedOnExit(Json& value) noexcept : values_(&value, 1) {}
  explicit ReleasedOnExit(std::span<Json> values) noexcept : values_(values) {}
  ReleasedOnExit(const ReleasedOnExit&) = delete;
  ReleasedOnExit(ReleasedOnExit&&) = delete;
  ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;
  ReleasedOnExit& operator=(ReleasedOnExit&&) = delete;
  ~ReleasedOnExit() {
    for (Json& value : values_) release(value);
  }

 private:
  std::span<Json> values_;
};

}  // namespace link_client::digest::detail
