#include "link_proto/event.hpp"

namespace link_proto::event {

std::optional<std::string_view> Event::attr(std::string_view name) const {
  for (const auto& [key, value] : attrs)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<Event> parse_event(std::string_view /*text*/) { return std::nullopt; }  // placeholder

}  // namespace link_proto::event
