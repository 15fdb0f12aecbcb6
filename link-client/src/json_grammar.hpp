// json_grammar.hpp: the byte-level rules of JSON text that the reader (json_reader.hpp) and
// the indexing pass (document_index.hpp) share, so that both take exactly the same texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace link_client::digest::detail {

// JSON's four whitespace bytes.
constexpr bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF) that starts with the non-ASCII byte at `p`, or 0 if there is none.
[[nodiscard]] std::size_t utf8_sequence_length(const char* p, const char* end);

// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hex_value(char c);

// For a number that the double conversion found out of range (grammar already checked):
// true when it is too large, false when it is too small and rounds to zero.
[[nodiscard]] bool overflows_double(std::string_view number);

// Whether a number with a fraction or an exponent, or an integer beyond 64 bits (grammar
// already checked), is one the reader takes: anything but a magnitude past a double's range.
[[nodiscard]] bool fits_double(std::string_view number);

}  // namespace link_client::digest::detail
