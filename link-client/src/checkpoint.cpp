// DigestView::Checkpoint: taking back the changes made since a point, from what each change
// kept of what it replaced.
#include <algorithm>
#include <utility>

#include "link_client/digest.hpp"
#include "row_access.hpp"
#include "undo_log.hpp"
#include "view_state.hpp"

namespace link_client::digest {

namespace detail {

void UndoSlot::drop() noexcept {
  for (std::size_t i = 0; i < kept; ++i) log->records[i].clear();
  kept = 0;
}

UndoSlot& UndoSlot::operator=(const UndoSlot& other) noexcept {
  if (this != &other) drop();
  return *this;
}

UndoSlot::~UndoSlot() { delete log; }

}  // namespace detail

void DigestView::Checkpoint::roll_back() noexcept {
  if (view_ != nullptr) view_->roll_back_to(depth_);
}

DigestView::Checkpoint DigestView::checkpoint() noexcept {
  ++checkpoints_held_;
  return Checkpoint(*this, state().undo.kept);
}

// The record for the next change, empty; kept_change() counts it once the change is made.
detail::UndoRecord* DigestView::next_change_record() {
  detail::UndoSlot& undo = changing_state().undo;
  if (undo.log == nullptr) undo.log = new detail::UndoLog;
  std::vector<detail::UndoRecord>& records = undo.log->records;
  if (undo.kept == records.size()) records.emplace_back();
  return &records[undo.kept];
}

// A change is only kept after change_record() made its record, and with it the state.
void DigestView::kept_change() noexcept {
  if (checkpoints_held_ > 0) ++state_->undo.kept;
}

void DigestView::drop_kept_changes() noexcept {
  if (state_ != nullptr && state_->undo.kept > 0) state_->undo.drop();
}

// Each record takes back one change, newest first, so that it finds the view as the change
// left it. Rows move back into room they had before, so nothing is allocated.
[[gnu::cold]] void DigestView::roll_back_to(std::size_t depth) noexcept {
  // Changes are kept only once the state is made, and it stays while they are.
  if (state_ == nullptr) return;
  detail::ViewState& state = *state_;
  if (state.undo.kept <= depth) return;
  while (state.undo.kept > depth) {
    detail::UndoRecord& record = state.undo.log->records[--state.undo.kept];
    using Kind = detail::UndoRecord::Kind;
    switch (record.kind) {
      case Kind::Splice: {
        const std::size_t kept_end = record.from + record.paired;
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(kept_end, rows_.size())),
                    rows_.end());
        std::size_t next = 0;
        for (const std::size_t offset : record.positions) {
          rows_[record.from + offset] = std::move(record.rows[next++]);
        }
        for (next = record.erased; next < record.rows.size(); ++next) {
          rows_.push_back(std::move(record.rows[next]));
        }
        version_ = record.version;
        state.fault = record.fault;
        state.history.rows_changed(record.from);
        break;
      }
      case Kind::Rows:
        rows_.swap(record.rows);
        state.fault = record.fault;
        state.history.rows_changed(0);
        break;
      case Kind::Merge:
        for (std::size_t p = 0; p < record.positions.size() && p < rows_.size(); ++p) {
          if (record.positions[p] != detail::no_position) {
            record.rows[record.positions[p]] = std::move(rows_[p]);
          }
        }
        rows_.swap(record.rows);
        state.fault = record.fault;
        state.history.rows_changed(record.from);
        break;
      case Kind::Noted:
        if (!state.sends_in_order.empty()) {
          if (const auto noted =
                  state.own_sends.find(std::string_view(state.sends_in_order.back()));
              noted != state.own_sends.end()) {
            state.own_sends.erase(noted);
          }
          state.history.send_changed(state.sends_in_order.back(), false);
          state.sends_in_order.pop_back();
        }
        break;
      case Kind::Forgotten: {
        const std::size_t at = std::min(record.position, state.sends_in_order.size());
        // The room is there: the vector kept it when the msg-id was erased.
        state.sends_in_order.insert(state.sends_in_order.begin() + static_cast<std::ptrdiff_t>(at),
                                    std::move(record.msg_id));
        state.own_sends.insert(std::move(record.node));
        // Back at its place, not at the end where a send noted goes.
        state.history.sends_reordered();
        break;
      }
    }
    record.clear();
  }
  // What each row keeps of the rows before it (the cursor so far) is as the changes left it
  // for the rows they moved: worked out again for the rows as they are now.
  detail::RowAccess::keep_cursor_from(rows_, 0);
  // The index has room for the msg-ids it held at the checkpoint, which are those held now.
  state.held_echoes.rows_changed(rows_, 0);
}

}  // namespace link_client::digest
