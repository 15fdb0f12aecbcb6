// event.hpp: one EVENT markup element, as the gateway writes some transcript items.
//
// An element reads <EVENT name="value" ...>content</EVENT>. Values and content carry five
// escapes: "<br>" (line feed), "&lt;", "&gt;", "&quot;" and "&amp;"; parsing undoes them.
// Names are kept as written, less surrounding whitespace.
//
//   auto event = link_proto::event::parse_event(R"(<EVENT type="user-msg">hello</EVENT>)");
//   if (event) use(event->attr("type"), event->content);   // "user-msg", "hello"
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace link_proto::event {

struct Event {
  // The attributes in markup order; a name written twice appears twice.
  std::vector<std::pair<std::string, std::string>> attrs;
  // The text between the start tag and the closing tag, unescaped and not trimmed.
  std::string content;

  // The value of the first attribute whose name equals `name` byte for byte; absent when
  // there is none. The view lives as long as this event.
  [[nodiscard]] std::optional<std::string_view> attr(std::string_view name) const;

  friend bool operator==(const Event&, const Event&) = default;
};

// Parses exactly one element, optionally surrounded by whitespace (the Unicode White_Space
// characters). Absent for anything else: no message, never a partial event. Also absent,
// rather than throwing, when memory runs out.
[[nodiscard]] std::optional<Event> parse_event(std::string_view text);

// The same, for a caller that must tell markup that is not one element (absent) from memory
// running out on the way (the error "out of memory").
[[nodiscard]] std::expected<std::optional<Event>, std::string> read_event(std::string_view text);

}  // namespace link_proto::event
