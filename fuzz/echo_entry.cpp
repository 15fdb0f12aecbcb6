/*
 * Builds a gateway echo and reads its msg-id back. The builder works from the inside out: a JSON
 * payload, an attribute of a markup element, then the body string in the Context object. The
 * reader peels the same layers from the outside and gives nothing at the first one that does not
 * fit.
 */
#include "echo_entry.hpp"

#include <utility>

#include "json_text.hpp"
#include "markup_model.hpp"

namespace fuzz {

namespace {

// Null when `object` is no object, the key is missing or the member is not a string. The pointer
// leads into `object`, so it is good only while that lives.
const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  return found->get_ptr<const std::string*>();
}

}  // namespace

Json echo_with_body(std::string body) {
  Json context = Json::object();
  context["kind"] = "drovan_message";
  context["body"] = std::move(body);
  Json entry = Json::object();
  entry["Context"] = std::move(context);
  return entry;
}

Json echo_entry(std::string_view msg_id) {
  const std::string payload = R"({"origin":"voice","msg-id":)" + json_string(msg_id) + "}";
  const Event event{
      .attrs = {{"type", "user-msg"}, {"from", "mobile-gw"}, {"json", payload}},
      .content = "hello",
  };
  return echo_with_body(write_element(event));
}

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
  // Text that is not JSON gives a discarded value, which is no object, so string_member returns
  // null.
  const Json payload = parse_leniently(*json);
  const std::string* msg_id = string_member(payload, "msg-id");
  if (msg_id == nullptr) return std::nullopt;
  return *msg_id;
}

}  // namespace fuzz
