// Recognising the gateway's echo of a message this client sent, by the msg-id that the
// echo carries in the json attribute of its EVENT markup.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "boundary.hpp"
#include "echo_reader.hpp"
#include "json_reader.hpp"
#include "link_client/digest.hpp"
#include "link_proto/event.hpp"
#include "release.hpp"
#include "row_access.hpp"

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

  const std::optional<link_proto::event::Event> event = link_proto::event::parse_event(*body);
  if (!event) return std::nullopt;
  const std::optional<std::string_view> json_attr = event->attr("json");
  if (!json_attr) return std::nullopt;

  // The attribute must be one whole JSON text; the reader's message is of no use here.
  std::expected<Json, std::string> payload = detail::parse_json(*json_attr);
  if (!payload) return std::nullopt;
  const detail::ReleasedOnExit release_payload(*payload);
  const std::string* msg_id = string_member(*payload, "msg-id");
  if (msg_id == nullptr) return std::nullopt;
  return *msg_id;
}

std::optional<std::string> own_echo_msg_id(const Json& entry) {
  return detail::guarded_optional([&entry] { return detail::read_echo_msg_id(entry); });
}

void DigestView::note_own_send(std::string_view msg_id) {
  if (own_sends_.contains(msg_id)) return;
  try {
    sends_in_order_.emplace_back(msg_id);
    try {
      own_sends_.emplace(msg_id);
    } catch (...) {
      sends_in_order_.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return;  // nothing was noted: each insertion happens whole or not at all
  }
  history_.send_changed(msg_id, true);
}

bool DigestView::is_noted(std::string_view msg_id) const { return own_sends_.contains(msg_id); }

bool DigestView::forget_own_send(std::string_view msg_id) {
  const auto noted = own_sends_.find(msg_id);
  if (noted == own_sends_.end()) return false;
  own_sends_.erase(noted);
  std::erase(sends_in_order_, msg_id);
  history_.send_changed(msg_id, false);
  return true;
}

std::vector<std::string> DigestView::pending_sends() const {
  // The msg-ids of the echoes among the held rows; most rows hold none.
  std::unordered_set<std::string_view> echoed;
  for (const Row& row : rows_) {
    detail::RowAccess::for_each_echo_id(row, [&echoed](std::string_view id) { echoed.insert(id); });
  }
  std::vector<std::string> pending;
  for (const std::string& msg_id : sends_in_order_) {
    if (!echoed.contains(msg_id)) pending.push_back(msg_id);
  }
  return pending;
}

std::vector<std::string> DigestView::own_sends() const { return sends_in_order_; }

bool DigestView::is_own_echo(const Json& entry) const {
  const std::optional<std::string> msg_id = own_echo_msg_id(entry);
  return msg_id && own_sends_.contains(std::string_view(*msg_id));
}

bool DigestView::is_own_echo(const Json* entry) const {
  return entry != nullptr && is_own_echo(*entry);
}

bool DigestView::is_own_echo(const Row& row) const {
  bool found = false;
  detail::RowAccess::for_each_echo_id(
      row, [&](std::string_view msg_id) { found = found || own_sends_.contains(msg_id); });
  return found;
}

}  // namespace link_client::digest
