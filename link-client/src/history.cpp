// ViewHistory: row identities and what the last applies and send changes touched, for a
// copy of the view kept elsewhere (see DigestView::mark).
#include <algorithm>
#include <chrono>
#include <random>

#include "link_client/digest.hpp"
#include "view_state.hpp"

namespace link_client::digest::detail {

ViewHistory::ViewHistory(ViewHistory&& other) noexcept
    : lineage_(std::exchange(other.lineage_, 0)),
      next_row_id_(std::exchange(other.next_row_id_, 0)),
      applies_(std::exchange(other.applies_, 0)),
      first_changed_(other.first_changed_),
      send_changes_(std::exchange(other.send_changes_, 0)),
      sends_lost_before_(std::exchange(other.sends_lost_before_, 0)),
      send_log_(std::move(other.send_log_)) {
  other.send_log_.clear();
}

// A copy holds the same rows, but what happens to it from now on is its own: a history of
// its own, drawn when first needed, so that its marks and new rows are never taken for the
// original's.
ViewHistory& ViewHistory::operator=(const ViewHistory& other) noexcept {
  if (this != &other) forget();
  return *this;
}

ViewHistory& ViewHistory::operator=(ViewHistory&& other) noexcept {
  if (this != &other) {
    lineage_ = std::exchange(other.lineage_, 0);
    next_row_id_ = std::exchange(other.next_row_id_, 0);
    applies_ = std::exchange(other.applies_, 0);
    first_changed_ = other.first_changed_;
    send_changes_ = std::exchange(other.send_changes_, 0);
    sends_lost_before_ = std::exchange(other.sends_lost_before_, 0);
    send_log_ = std::move(other.send_log_);
    other.send_log_.clear();
  }
  return *this;
}

void ViewHistory::forget() noexcept {
  lineage_ = 0;
  next_row_id_ = 0;
  applies_ = 0;
  send_changes_ = 0;
  sends_lost_before_ = 0;
  send_log_.clear();
}

// 64 random bits from the system. Row identities count up from the base, one per row
// built, so two views' ranges meet only when their bases lie closer than the rows they
// build: a chance of about one in 2^40 even for views of millions of rows.
void ViewHistory::draw() noexcept {
  if (lineage_ != 0) return;
  std::uint64_t base = 0;
  try {
    std::random_device random;
    base = (std::uint64_t{random()} << 32) ^ std::uint64_t{random()};
  } catch (...) {
    // No source of randomness: the clock and this object's address, mixed.
    base = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (reinterpret_cast<std::uintptr_t>(this) * 0x9E3779B97F4A7C15);
  }
  lineage_ = base | 1;  // never 0
  next_row_id_ = lineage_;
}

std::uint64_t ViewHistory::new_row_id() noexcept {
  draw();
  ++next_row_id_;
  if (next_row_id_ == 0) ++next_row_id_;  // 0 means "none"
  return next_row_id_;
}

void ViewHistory::rows_changed(std::size_t first) noexcept {
  draw();
  first_changed_[applies_ % remembered] = first;
  ++applies_;
}

void ViewHistory::send_changed(std::string_view msg_id, bool noted) noexcept {
  draw();
  ++send_changes_;
  try {
    if (send_log_.size() == remembered) {
      send_log_.erase(send_log_.begin());
    }
    send_log_.emplace_back(std::string(msg_id), noted);
    sends_lost_before_ = std::max(sends_lost_before_, send_changes_ - send_log_.size());
  } catch (...) {
    // Not remembered: every change up to this one is unknown to the log.
    send_log_.clear();
    sends_lost_before_ = send_changes_;
  }
}

void ViewHistory::sends_reordered() noexcept {
  draw();
  ++send_changes_;
  send_log_.clear();
  sends_lost_before_ = send_changes_;
}

std::optional<std::size_t> ViewHistory::first_changed_since(std::uint64_t applies) const {
  if (applies > applies_ || applies_ - applies > remembered) return std::nullopt;
  std::size_t lowest = static_cast<std::size_t>(-1);
  for (std::uint64_t apply = applies; apply < applies_; ++apply) {
    lowest = std::min(lowest, first_changed_[apply % remembered]);
  }
  return lowest;
}

bool ViewHistory::sends_known_since(std::uint64_t send_changes) const noexcept {
  return send_changes <= send_changes_ && send_changes >= sends_lost_before_;
}

std::vector<std::pair<std::string, bool>> ViewHistory::sends_since(
    std::uint64_t send_changes) const {
  const std::size_t count = static_cast<std::size_t>(send_changes_ - send_changes);
  return {send_log_.end() - static_cast<std::ptrdiff_t>(count), send_log_.end()};
}

}  // namespace link_client::digest::detail

namespace link_client::digest {

DigestView::Mark DigestView::mark() const noexcept {
  const detail::ViewHistory& history = state().history;
  return {.lineage = history.lineage(),
          .applies = history.applies(),
          .send_changes = history.send_changes()};
}

std::optional<std::size_t> DigestView::first_row_changed_since(const Mark& mark) const {
  const detail::ViewHistory& history = state().history;
  if (mark.lineage == 0 || mark.lineage != history.lineage()) return std::nullopt;
  return history.first_changed_since(mark.applies);
}

std::optional<std::vector<std::pair<std::string, bool>>> DigestView::sends_changed_since(
    const Mark& mark) const {
  const detail::ViewHistory& history = state().history;
  if (mark.lineage == 0 || mark.lineage != history.lineage()) return std::nullopt;
  if (!history.sends_known_since(mark.send_changes)) return std::nullopt;
  return history.sends_since(mark.send_changes);
}

}  // namespace link_client::digest
