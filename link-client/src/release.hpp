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

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// Frees everything `value` holds and leaves it null.
void release(Json& value) noexcept;

}  // namespace link_client::digest::detail
