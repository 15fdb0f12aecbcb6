// The sends this client noted: noting and forgetting msg-ids, and which are still waiting
// for their echo among the held rows.
#include <algorithm>
#include <iterator>
#include <ranges>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"
#include "row_access.hpp"
#include "undo_log.hpp"

namespace link_client::digest {

void DigestView::note_own_send(std::string_view msg_id) {
  try {
    detail::UndoRecord* record = change_record();
    // One lookup: the insertion says whether the msg-id was noted already.
    const auto [noted, inserted] = own_sends_.emplace(msg_id);
    if (!inserted) return;
    try {
      sends_in_order_.emplace_back(msg_id);
    } catch (...) {
      own_sends_.erase(noted);
      throw;
    }
    if (record != nullptr) record->kind = detail::UndoRecord::Kind::Noted;
    kept_change();
  } catch (const std::bad_alloc&) {
    return;  // nothing was noted: each insertion happens whole or not at all
  }
  history_.send_changed(msg_id, true);
}

bool DigestView::is_noted(std::string_view msg_id) const { return own_sends_.contains(msg_id); }

bool DigestView::forget_own_send(std::string_view msg_id) {
  const auto noted = own_sends_.find(msg_id);
  if (noted == own_sends_.end()) return false;
  detail::UndoRecord* record = nullptr;
  try {
    record = change_record();
  } catch (const std::bad_alloc&) {
    return false;  // under a checkpoint, nothing is forgotten that could not be noted again
  }
  // The send given up on is most often one of the latest: looked for from the end.
  const auto from_end = std::ranges::find(sends_in_order_ | std::views::reverse, msg_id);
  const auto in_order = std::prev(from_end.base());
  history_.send_changed(msg_id, false);
  if (record != nullptr) {
    record->kind = detail::UndoRecord::Kind::Forgotten;
    record->position = static_cast<std::size_t>(in_order - sends_in_order_.begin());
    record->msg_id = std::move(*in_order);
    record->node = own_sends_.extract(noted);
    kept_change();
  } else {
    own_sends_.erase(noted);
  }
  sends_in_order_.erase(in_order);
  return true;
}

std::vector<std::string> DigestView::pending_sends() const {
  std::vector<std::string> pending;
  for (const std::string& msg_id : sends_in_order_) {
    if (!held_echoes_.holds(rows_, msg_id)) pending.push_back(msg_id);
  }
  return pending;
}

bool DigestView::is_echoed(std::string_view msg_id) const {
  return held_echoes_.holds(rows_, msg_id);
}

std::vector<std::string> DigestView::own_sends() const { return sends_in_order_; }

}  // namespace link_client::digest
