// utf8.hpp: well-formed UTF-8, the one rule every text of these libraries is checked by
// (JSON strings as the view reads them, every text argument of the C interface).
//
// Well-formed as Unicode defines it (its table of well-formed byte sequences): no overlong
// forms, no surrogates (U+D800 to U+DFFF), nothing past U+10FFFF, no sequence cut short, no
// stray continuation byte, never 0xC0, 0xC1 or 0xF5 to 0xFF.
//
//   if (auto bad = link_client::utf8::first_invalid(text)) refuse("byte " + std::to_string(*bad));
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace link_client::utf8 {

// The length of the well-formed sequence at the start of `text`, whose first byte is 0x80 or
// above; 0 when none starts there.
[[nodiscard]] std::size_t sequence_length(std::string_view text) noexcept;

// The byte offset where the first ill-formed sequence of `text` starts; absent when all of
// `text` is well-formed. Runs of ASCII are checked eight bytes at a time.
[[nodiscard]] std::optional<std::size_t> first_invalid(std::string_view text) noexcept;

}  // namespace link_client::utf8
