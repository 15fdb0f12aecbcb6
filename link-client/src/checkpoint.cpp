// DigestView::Checkpoint: taking back the changes made since a point, from what each change
// kept of what it replaced.
#include <algorithm>
#include <utility>

#include "link_client/digest.hpp"
#include "row_access.hpp"
#include "undo_log.hpp"

namespace link_client::digest {

namespace detail {

void UndoSlot::drop() noexcept {
  for (std::size_t i = 0; i < kept; ++i) log->records[i].clear();
  kept = 0;
}

UndoSlot::UndoSlot(UndoSlot&& other) noexcept {
  // The checkpoints of the moved-from view have nothing left to take back.
  other.drop();
}

UndoSlot& UndoSlot::operator=(const UndoSlot& other) noexcept {
  if (this != &other) drop();
  return *this;
}

UndoSlot& UndoSlot::operator=(UndoSlot&& other) noexcept {
  if (this != &other) {
    drop();
    other.drop();
  }
  return *this;
}

UndoSlot::~UndoSlot() { delete log; }

}  // namespace detail

void DigestView::Checkpoint::roll_back() noexcept {
  if (view_ != nullptr) view_->roll_back_to(depth_);
}

// The record for the next change, empty; kept_change() counts it once the change is made.
detail::UndoRecord* DigestView::next_change_record() {
  if (undo_.log == nullptr) undo_.log = new detail::UndoLog;
  std::vector<detail::UndoRecord>& records = undo_.log->records;
  if (undo_.kept == records.size()) records.emplace_back();
  return &records[undo_.kept];
}

// Each record takes back one change, newest first, so that it finds the view as the change
// left it. Rows move back into room they had before, so nothing is allocated.
[[gnu::cold]] void DigestView::roll_back_to(std::size_t depth) noexcept {
  if (undo_.kept <= depth) return;
  while (undo_.kept > depth) {
    detail::UndoRecord& record = undo_.log->records[--undo_.kept];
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
        fault_ = record.fault;
        history_.rows_changed(record.from);
        break;
      }
      case Kind::Rows:
        rows_.swap(record.rows);
        fault_ = record.fault;
        history_.rows_changed(0);
        break;
      case Kind::Merge:
        for (std::size_t p = 0; p < record.positions.size() && p < rows_.size(); ++p) {
          if (record.positions[p] != detail::no_position) {
            record.rows[record.positions[p]] = std::move(rows_[p]);
          }
        }
        rows_.swap(record.rows);
        fault_ = record.fault;
        history_.rows_changed(record.from);
        break;
      case Kind::Noted:
        if (!sends_in_order_.empty()) {
          if (const auto noted = own_sends_.find(std::string_view(sends_in_order_.back()));
              noted != own_sends_.end()) {
            own_sends_.erase(noted);
          }
          history_.send_changed(sends_in_order_.back(), false);
          sends_in_order_.pop_back();
        }
        break;
      case Kind::Forgotten: {
        const std::size_t at = std::min(record.position, sends_in_order_.size());
        // The room is there: the vector kept it when the msg-id was erased.
        sends_in_order_.insert(sends_in_order_.begin() + static_cast<std::ptrdiff_t>(at),
                               std::move(record.msg_id));
        own_sends_.insert(std::move(record.node));
        // Back at its place, not at the end where a send noted goes.
        history_.sends_reordered();
        break;
      }
    }
    record.clear();
  }
  // What each row keeps of the rows before it (the cursor so far) is as the changes left it
  // for the rows they moved: worked out again for the rows as they are now.
  detail::RowAccess::keep_cursor_from(rows_, 0);
  // The index has room for the msg-ids it held at the checkpoint, which are those held now.
  held_echoes_.rows_changed(rows_, 0);
}

}  // namespace link_client::digest
