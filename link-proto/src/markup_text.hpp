// markup_text.hpp: the text operations behind the event parser.
//
// Both work on UTF-8 bytes and never fail: bytes that are not valid UTF-8 are kept as they
// are and never count as whitespace.
#pragma once

#include <string>
#include <string_view>

namespace link_proto::event::detail {

// `text` without the Unicode White_Space characters at its two ends: tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000. The result views the same bytes as `text`.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// `text` with the five markup escapes undone: "<br>" becomes a line feed, "&lt;" "<",
// "&gt;" ">", "&quot;" a double quote and "&amp;" "&". Matching is case-sensitive and
// exact; anything else ("&apos;", "&#60;", "&LT;", "&lt" without ";") stays as written.
// An escaped ampersand never forms a new escape: "&amp;lt;" becomes "&lt;".
[[nodiscard]] std::string unescape(std::string_view text);

}  // namespace link_proto::event::detail
