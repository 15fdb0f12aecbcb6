// json_grammar.hpp: the byte-level rules of JSON text that the walk (json_walk.hpp) is built
// from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link_client/utf8.hpp"

namespace link_client::digest::detail {

// JSON's four whitespace bytes.
constexpr bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

// The length of the well-formed UTF-8 sequence that starts with the non-ASCII byte at `p`
// (see link_client/utf8.hpp), or 0 if there is none.
[[nodiscard]] inline std::size_t utf8_sequence_length(const char* p, const char* end) noexcept {
  return utf8::sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
}

// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hex_value(char c);

// For a number that the double conversion found out of range (grammar already checked):
// true when it is too large, false when it is too small and rounds to zero.
[[nodiscard]] bool overflows_double(std::string_view number);

// Appends the UTF-8 form of a code point below U+110000 that is no surrogate.
void append_utf8(std::string& out, std::uint32_t code_point);

// The bytes from `from` to a string's closing quote (or to `end`), escapes counted as
// written. No escape decodes to more bytes than it is written with, so this bounds the
// decoded length of the rest of the string.
[[nodiscard]] std::size_t raw_length_to_closing_quote(const char* from, const char* end);

}  // namespace link_client::digest::detail
