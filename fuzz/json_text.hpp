// json_text.hpp: writing and judging JSON text in the fuzz targets, without the library's
// own reader.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace fuzz {

using link_client::digest::Json;

// Compact text of a value, for comparing values exactly: unlike Json's operator==, it tells
// 1, 1.0 and -1 apart. Invalid UTF-8 built in memory becomes U+FFFD instead of throwing.
[[nodiscard]] std::string text_of(const Json& value);
// The values as the text of one JSON array.
[[nodiscard]] std::string text_of_all(std::span<const Json> values);

// Parses with nlohmann/json's own parser; a discarded value when it rejects the text.
// Lenient where the library is strict (it skips a byte-order mark, stops at a NUL byte and
// has no nesting limit), and an independent second opinion everywhere else.
[[nodiscard]] Json parse_leniently(std::string_view text);

// Whether `text` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF).
[[nodiscard]] bool valid_utf8(std::string_view text);

// How json_string writes a string literal; every form reads back as the same string.
struct StringStyle {
  bool ascii_only = false;      // characters past U+007F as \uXXXX (surrogate pairs past U+FFFF)
  bool escape_solidus = false;  // "/" as "\/"
  bool short_escapes = true;    // \b \f \n \r \t rather than \u00XX
  bool upper_hex = false;       // \u00AB rather than \u00ab
};

// `text` as a JSON string literal, quotes included. Bytes that are not well-formed UTF-8 are
// written as they are (so a strict reader must refuse the result).
[[nodiscard]] std::string json_string(std::string_view text, StringStyle style = {});

// Whether a strict reader must take `value`'s compact text back as the same value: no
// deeper than the library's nesting limit, and no infinite number (which nlohmann/json
// writes as null).
[[nodiscard]] bool plain_document(const Json& value);

// Whether `message` ends with " at line L column C", as the reader's messages do.
[[nodiscard]] bool has_position(std::string_view message);

}  // namespace fuzz
