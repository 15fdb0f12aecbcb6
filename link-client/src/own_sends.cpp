// The sends this client noted: noting and forgetting msg-ids, and which are still waiting
// for their echo among the held rows.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "link_client/digest.hpp"
#include "row_access.hpp"
#include "undo_log.hpp"
#include "view_state.hpp"

namespace link_client::digest {

void DigestView::note_own_send(std::string_view msg_id) {
  if (state().own_sends.contains(msg_id)) return;
  try {
    detail::ViewState& state = changing_state();
    detail::UndoRecord* record = change_record();
    state.sends_in_order.emplace_back(msg_id);
    try {
      state.own_sends.emplace(msg_id);
    } catch (...) {
      state.sends_in_order.pop_back();
      throw;
    }
    if (record != nullptr) record->kind = detail::UndoRecord::Kind::Noted;
    kept_change();
  } catch (const std::bad_alloc&) {
    return;  // nothing was noted: each insertion happens whole or not at all
  }
  state_->history.send_changed(msg_id, true);
}

bool DigestView::is_noted(std::string_view msg_id) const {
  return state().own_sends.contains(msg_id);
}

bool DigestView::forget_own_send(std::string_view msg_id) {
  // Nothing is noted before the state is made.
  if (state_ == nullptr) return false;
  detail::ViewState& state = *state_;
  const auto noted = state.own_sends.find(msg_id);
  if (noted == state.own_sends.end()) return false;
  detail::UndoRecord* record = nullptr;
  try {
    record = change_record();
  } catch (const std::bad_alloc&) {
    return false;  // under a checkpoint, nothing is forgotten that could not be noted again
  }
  const auto in_order = std::ranges::find(state.sends_in_order, msg_id);
  state.history.send_changed(msg_id, false);
  if (record != nullptr) {
    record->kind = detail::UndoRecord::Kind::Forgotten;
    record->position = static_cast<std::size_t>(in_order - state.sends_in_order.begin());
    record->msg_id = std::move(*in_order);
    record->node = state.own_sends.extract(noted);
    kept_change();
  } else {
    state.own_sends.erase(noted);
  }
  state.sends_in_order.erase(in_order);
  return true;
}

std::vector<std::string> DigestView::pending_sends() const {
  // The msg-ids of the echoes among the held rows; most rows hold none.
  std::unordered_set<std::string_view> echoed;
  for (const Row& row : rows_) {
    detail::RowAccess::for_each_echo_id(row, [&echoed](std::string_view id) { echoed.insert(id); });
  }
  std::vector<std::string> pending;
  for (const std::string& msg_id : state().sends_in_order) {
    if (!echoed.contains(msg_id)) pending.push_back(msg_id);
  }
  return pending;
}

std::vector<std::string> DigestView::own_sends() const { return state().sends_in_order; }

}  // namespace link_client::digest
