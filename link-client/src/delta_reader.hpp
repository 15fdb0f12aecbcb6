// delta_reader.hpp: reading a Delta inside the library, where the caller's own boundary
// (boundary.hpp) catches running out of memory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// read_delta without its boundary: the same result, but std::bad_alloc propagates.
[[nodiscard]] std::expected<Delta, std::string> read_delta_document(std::string_view text);

}  // namespace link_client::digest::detail
