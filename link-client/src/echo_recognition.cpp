// Recognising the gateway's echo of a message this client sent, by the msg-id that the
// echo carries in the json attribute of its EVENT markup.
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "boundary.hpp"
#include "echo_reader.hpp"
#include "json/json_reader.hpp"
#include "link_client/digest.hpp"
#include "link_proto/event.hpp"
#include "release.hpp"
#include "row_access.hpp"
#include "view_state.hpp"

namespace link_client::digest {

namespace {

constexpr std::string_view echo_kind = "drovan_message";

// The member `key` of `object` when `object` is an object and the member is a string.
const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(key);
  if (member == object.end()) return nullptr;
  return member->get_ptr<const Json::string_t*>();
}

}  // namespace

std::optional<std::string> detail::read_echo_msg_id(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto context = entry.find("Context");
  if (context == entry.end()) return std::nullopt;

  // The kind decides before the body is looked at.
  const std::string* kind = string_member(*context, "kind");
  if (kind == nullptr || *kind != echo_kind) return std::nullopt;
  const std::string* body = string_member(*context, "body");
  if (body == nullptr) return std::nullopt;

  // Memory running out is raised, never taken for an entry that is not an echo.
  const std::expected<std::optional<link_proto::event::Event>, std::string> event =
      link_proto::event::read_event(*body);
  if (!event) throw std::bad_alloc();
  const std::optional<link_proto::event::Event>& element = *event;
  if (!element.has_value()) return std::nullopt;
  const std::optional<std::string_view> json_attr = element->attr("json");
  if (!json_attr) return std::nullopt;

  // The attribute must be one whole JSON text; the reader's message is of no use here.
  std::expected<Json, std::string> payload = detail::parse_json(*json_attr);
  if (!payload) return std::nullopt;  // the reader raises when memory runs out
  const detail::ReleasedOnExit release_payload(*payload);
  const std::string* msg_id = string_member(*payload, "msg-id");
  if (msg_id == nullptr) return std::nullopt;
  return *msg_id;
}

std::optional<std::string> own_echo_msg_id(const Json& entry) {
  return detail::guarded_optional([&entry] { return detail::read_echo_msg_id(entry); });
}

namespace {

// `entry_text` read as one JSON value and handed to `use`; "bad entry: " + the reader's
// message when it does not read.
template <class Use>
auto with_entry(std::string_view entry_text, Use&& use)
    -> std::expected<decltype(use(std::declval<const Json&>())), Error> {
  return detail::guarded(
      "bad entry: ", [&]() -> std::expected<decltype(use(std::declval<const Json&>())), Error> {
        // Freed without nlohmann's work stack, which allocates: running out of memory here
        // must not end the program from a destructor.
        Json entry;
        const detail::ReleasedOnExit release_entry(entry);
        std::expected<Json, std::string> parsed = detail::parse_json(entry_text);
        if (!parsed) return std::unexpected(detail::bad_document("bad entry: " + parsed.error()));
        entry = std::move(*parsed);
        return use(std::as_const(entry));
      });
}

}  // namespace

std::expected<std::optional<std::string>, Error> read_own_echo_msg_id(std::string_view entry_text) {
  return with_entry(entry_text, [](const Json& entry) { return detail::read_echo_msg_id(entry); });
}

std::expected<bool, Error> DigestView::is_own_echo_text(std::string_view entry_text) const {
  return with_entry(entry_text, [this](const Json& entry) {
    const std::optional<std::string> msg_id = detail::read_echo_msg_id(entry);
    return msg_id && state().own_sends.contains(std::string_view(*msg_id));
  });
}

bool DigestView::is_own_echo(const Json& entry) const {
  const std::optional<std::string> msg_id = own_echo_msg_id(entry);
  return msg_id && state().own_sends.contains(std::string_view(*msg_id));
}

bool DigestView::is_own_echo(const Json* entry) const {
  return entry != nullptr && is_own_echo(*entry);
}

bool DigestView::is_own_echo(const Row& row) const {
  const detail::SendSet& noted = state().own_sends;
  bool found = false;
  detail::RowAccess::for_each_echo_id(
      row, [&](std::string_view msg_id) { found = found || noted.contains(msg_id); });
  return found;
}

}  // namespace link_client::digest
