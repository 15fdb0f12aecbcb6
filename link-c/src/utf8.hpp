// utf8.hpp: the check every text argument of the C interface goes through.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace link_c {

// The byte offset of the first ill-formed UTF-8 sequence in `text` (where it starts), or
// nothing for well-formed text. Well-formed as Unicode defines it: no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing past U+10FFFF, no truncated sequence, no stray
// continuation byte, never 0xC0, 0xC1 or 0xF5 to 0xFF.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept;

}  // namespace link_c
