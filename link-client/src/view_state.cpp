// DigestView's copies and moves, and the state it keeps beside its rows, made when first
// needed.
#include "view_state.hpp"

#include <memory>
#include <utility>

#include "link_client/digest.hpp"
#include "undo_log.hpp"

namespace link_client::digest {

DigestView::DigestView() = default;

DigestView::~DigestView() = default;

// The state is cloned only when `other` has one, so a view without it gives a copy without it.
// UndoSlot's copy constructor leaves the new slot empty, so the copy starts with no changes to
// take back.
DigestView::DigestView(const DigestView& other)
    : rows_(other.rows_),
      version_(other.version_),
      state_(other.state_ != nullptr ? std::make_unique<detail::ViewState>(*other.state_)
                                     : nullptr) {}

DigestView::DigestView(DigestView&& other) noexcept
    : rows_(std::move(other.rows_)), version_(other.version_), state_(std::move(other.state_)) {
  // The checkpoints of the moved-from view have nothing left to take back.
  if (state_ != nullptr) state_->undo.drop();
}

DigestView& DigestView::operator=(const DigestView& other) {
  if (this == &other) return *this;
  rows_ = other.rows_;
  version_ = other.version_;
  // Assigning into the state already here, even from the shared empty one, runs UndoSlot's
  // assignment, which drops the kept changes: they belong to the rows just replaced.
  if (state_ != nullptr) {
    *state_ = other.state();
  } else if (other.state_ != nullptr) {
    state_ = std::make_unique<detail::ViewState>(*other.state_);
  }
  return *this;
}

DigestView& DigestView::operator=(DigestView&& other) noexcept {
  if (this == &other) return *this;
  rows_ = std::move(other.rows_);
  version_ = other.version_;
  // The undo slot travels with the state, so its records are dropped before the move; they were
  // kept for checkpoints of `other`.
  if (other.state_ != nullptr) other.state_->undo.drop();
  state_ = std::move(other.state_);
  return *this;
}

detail::ViewState& DigestView::changing_state() {
  if (state_ == nullptr) state_ = std::make_unique<detail::ViewState>();
  return *state_;
}

const detail::ViewState& DigestView::state() const noexcept {
  // Stands in for the state of a view that has none, so that reading does not have to make one.
  static const detail::ViewState empty;
  return state_ != nullptr ? *state_ : empty;
}

}  // namespace link_client::digest
