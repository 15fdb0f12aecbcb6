// json_reader.hpp: the strict JSON reader behind deltas, snapshots and echo recognition.
//
// Reads exactly one JSON document (RFC 8259), optionally surrounded by whitespace, into a
// Json value. Messages name the fault and end with " at line L column C" (both 1-based
// for a fault inside the text). Never throws.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// Arrays and objects nested deeper than this are refused rather than risk the stack.
inline constexpr std::size_t max_nesting_depth = 128;

[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text);

}  // namespace link_client::digest::detail
