// markup_model.hpp: the EVENT markup as the fuzz targets see it, kept deliberately simple and
// apart from the library's parser: a parser that takes the markup's steps one by one (five
// replace-all passes for the escapes), and a writer that escapes names, values and content so
// that parsing gives them back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link_proto/event.hpp"

namespace fuzz {

using link_proto::event::Event;

// The UTF-8 encodings of the White_Space characters: tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] std::span<const std::string_view> white_space_characters();

// `text` without White_Space characters at either end.
[[nodiscard]] std::string_view model_trim(std::string_view text);

// The five escapes undone by five replace-all passes: "<br>", "&lt;", "&gt;", "&quot;", then
// "&amp;", each pass over the previous pass's output.
[[nodiscard]] std::string model_unescape(std::string_view text);

// parse_event, one step at a time.
[[nodiscard]] std::optional<Event> model_parse_event(std::string_view text);

// Whether `name` can stand as an attribute name and be read back unchanged: no "=" or ">"
// in it and no White_Space character at either end.
[[nodiscard]] bool writable_name(std::string_view name);

// How write_element lays out an element. Every choice reads back as the same event.
struct Layout {
  std::string before;             // White_Space before "<EVENT"
  std::vector<std::string> gaps;  // per attribute: White_Space before its name (may be empty)
  std::vector<std::string> before_equals;  // per attribute: White_Space between name and "="
  std::string before_close;                // White_Space before the ">" that ends the start tag
  std::string after;                       // White_Space after "</EVENT>"
  bool line_break_escape = false;          // line feeds in the content as "<br>"
  bool escape_optional = false;            // also escape what may stay raw ("<" in values, ">" and
                                           // '"' in content)
};

// Escapes for an attribute value: "&", '"', ">" always, "<" when `all`. Line feeds stay raw:
// "<br>" would put a ">" into the start tag.
[[nodiscard]] std::string escape_value(std::string_view value, bool all);
// Escapes for the content: "&" and "<" always, ">" and '"' when `all`, a line feed as
// "<br>" when `line_break`.
[[nodiscard]] std::string escape_content(std::string_view content, bool all, bool line_break);

// The markup of `event`; every name must be writable_name. Missing layout entries mean a
// single space before each name and nothing before "=".
[[nodiscard]] std::string write_element(const Event& event, const Layout& layout = {});

}  // namespace fuzz
