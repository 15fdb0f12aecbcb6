// The sends this client noted: noting and forgetting msg-ids, and which are still waiting
// for their echo among the held rows.
#include <algorithm>
#include <iterator>
#include <new>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"
#include "row_access.hpp"
#include "undo_log.hpp"
#include "view_state.hpp"

namespace link_client::digest {

void DigestView::note_own_send(std::string_view msg_id) {
  try {
    detail::ViewState& state = changing_state();
    detail::UndoRecord* record = change_record();
    // One lookup: the insertion says whether the msg-id was noted already.
    const auto [noted, inserted] = state.own_sends.emplace(msg_id);
    if (!inserted) return;
    try {
      state.sends_in_order.emplace_back(msg_id);
    } catch (...) {
      state.own_sends.erase(noted);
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
  // The send given up on is most often one of the latest: looked for from the end.
  const auto from_end = std::ranges::find(state.sends_in_order | std::views::reverse, msg_id);
  const auto in_order = std::prev(from_end.base());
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
  const detail::ViewState& held = state();
  std::vector<std::string> pending;
  for (const std::string& msg_id : held.sends_in_order) {
    if (!held.held_echoes.holds(rows_, msg_id)) pending.push_back(msg_id);
  }
  return pending;
}

bool DigestView::is_echoed(std::string_view msg_id) const {
  return state().held_echoes.holds(rows_, msg_id);
}

std::vector<std::string> DigestView::own_sends() const { return state().sends_in_order; }

}  // namespace link_client::digest
