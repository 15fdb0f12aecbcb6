/*
 * Reads the msg-id out of an echo by going inward through its layers: the Context object, the
 * markup in its body, the JSON in an attribute. Each layer is checked before the next is opened,
 * and a mismatch ends with no identifier.
 */
#include "echo_model.hpp"

#include <utility>

#include "json_text.hpp"
#include "markup_model.hpp"

namespace fuzz {

namespace {

const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  return found->get_ptr<const std::string*>();
}

}  // namespace

std::optional<std::string> model_echo_msg_id(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto context = entry.find("Context");
  if (context == entry.end()) return std::nullopt;
  const std::string* kind = string_member(*context, "kind");
  if (kind == nullptr || *kind != "drovan_message") return std::nullopt;
  const std::string* body = string_member(*context, "body");
  if (body == nullptr) return std::nullopt;
  const std::optional<Event> event = link_proto::event::parse_event(*body);
  if (!event) return std::nullopt;
  const std::optional<std::string_view> json = event->attr("json");
  if (!json) return std::nullopt;
  // A parse failure needs no test of its own: the discarded value is not an object, so
  // string_member gives null.
  const Json payload = parse_leniently(*json);
  const std::string* msg_id = string_member(payload, "msg-id");
  if (msg_id == nullptr) return std::nullopt;
  return *msg_id;
}

}  // namespace fuzz
