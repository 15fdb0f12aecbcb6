#include "link_proto/event.hpp"

#include <cstddef>

#include "markup_text.hpp"

namespace link_proto::event {

namespace {

using detail::trim_white_space;
using detail::unescape;

constexpr std::string_view start_tag_open = "<EVENT";
constexpr std::string_view end_tag = "</EVENT>";

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Reads the text between "<EVENT" and the ">" that ends the start tag, front to back:
// each attribute is a name, optional whitespace, "=", and a value in double quotes that
// opens right after the "=". Names are any text up to the "=", less whitespace at their
// ends; values are unescaped. Absent on the first attribute that is not of that form.
std::optional<Attributes> parse_attributes(std::string_view region) {
  Attributes attrs;
  std::string_view rest = trim_white_space(region);
  while (!rest.empty()) {
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;  // a bare name or a stray "/"
    const std::string_view name = trim_white_space(rest.substr(0, equals));

    const std::string_view quoted = rest.substr(equals + 1);
    if (!quoted.starts_with('"')) return std::nullopt;  // unquoted, single-quoted, "= \""
    const std::size_t closing_quote = quoted.find('"', 1);
    if (closing_quote == std::string_view::npos) return std::nullopt;

    attrs.emplace_back(name, unescape(quoted.substr(1, closing_quote - 1)));
    rest = trim_white_space(quoted.substr(closing_quote + 1));
  }
  return attrs;
}

}  // namespace

std::optional<std::string_view> Event::attr(std::string_view name) const {
  for (const auto& [key, value] : attrs)
    if (key == name) return value;
  return std::nullopt;
}

namespace {

std::optional<Event> parse_element(std::string_view text) {
  const std::string_view element = trim_white_space(text);
  if (!element.starts_with(start_tag_open)) return std::nullopt;

  // The first ">" ends the start tag, so neither names nor values hold a raw ">".
  const std::string_view after_tag_name = element.substr(start_tag_open.size());
  const std::size_t start_tag_close = after_tag_name.find('>');
  if (start_tag_close == std::string_view::npos) return std::nullopt;

  // Only the last eight characters close the element; content may hold "</EVENT>" itself.
  const std::string_view tail = after_tag_name.substr(start_tag_close + 1);
  if (!tail.ends_with(end_tag)) return std::nullopt;
  const std::string_view raw_content = tail.substr(0, tail.size() - end_tag.size());

  std::optional<Attributes> attrs = parse_attributes(after_tag_name.substr(0, start_tag_close));
  if (!attrs) return std::nullopt;
  return Event{.attrs = std::move(*attrs), .content = unescape(raw_content)};
}

}  // namespace

std::expected<std::optional<Event>, std::string> read_event(std::string_view text) {
  // Allocating the event's strings is the only thing that can fail. "out of memory" is
  // short enough to need no allocation of its own.
  try {
    return parse_element(text);
  } catch (...) {
    return std::unexpected("out of memory");
  }
}

std::optional<Event> parse_event(std::string_view text) {
  // Without the memory for its strings there is no event to hand out either.
  std::expected<std::optional<Event>, std::string> event = read_event(text);
  if (!event) return std::nullopt;
  return std::move(*event);
}

}  // namespace link_proto::event
