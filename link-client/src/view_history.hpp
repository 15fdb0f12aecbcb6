// view_history.hpp: what a view remembers of its own history (see DigestView::mark).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace link_client::digest::detail {

// What a view remembers of its own history, for a copy of it kept elsewhere (see
// DigestView::mark): where its row identities come from, and what its last applies and send
// changes touched. Its numbers start from a random base drawn when first needed, so that no
// two views share them without any shared state; a copy or a moved-from view starts a
// history of its own.
class ViewHistory {
 public:
  ViewHistory() = default;
  ViewHistory(const ViewHistory&) noexcept {}
  ViewHistory(ViewHistory&& other) noexcept;
  ViewHistory& operator=(const ViewHistory& other) noexcept;
  ViewHistory& operator=(ViewHistory&& other) noexcept;
  ~ViewHistory() = default;

  // A row identity never handed out before, by this view or any other.
  [[nodiscard]] std::uint64_t new_row_id() noexcept;
  // An apply changed the rows from position `first` on (those before it stayed).
  void rows_changed(std::size_t first) noexcept;
  // A send was noted or forgotten (`noted` false).
  void send_changed(std::string_view msg_id, bool noted) noexcept;
  // The noted sends changed in a way the log cannot say (a send noted again at the place it
  // had): a copy must compare them all.
  void sends_reordered() noexcept;

  [[nodiscard]] std::uint64_t lineage() const noexcept { return lineage_; }
  [[nodiscard]] std::uint64_t applies() const noexcept { return applies_; }
  [[nodiscard]] std::uint64_t send_changes() const noexcept { return send_changes_; }
  [[nodiscard]] std::optional<std::size_t> first_changed_since(std::uint64_t applies) const;
  [[nodiscard]] bool sends_known_since(std::uint64_t send_changes) const noexcept;
  // The send changes after the first `send_changes`: (msg-id, noted), oldest first.
  [[nodiscard]] std::vector<std::pair<std::string, bool>> sends_since(
      std::uint64_t send_changes) const;

  // How many applies and send changes are remembered.
  static constexpr std::size_t remembered = 64;

 private:
  void draw() noexcept;
  void forget() noexcept;

  std::uint64_t lineage_ = 0;  // 0: not drawn yet
  std::uint64_t next_row_id_ = 0;
  std::uint64_t applies_ = 0;
  std::array<std::size_t, remembered> first_changed_{};  // by apply, in a ring
  std::uint64_t send_changes_ = 0;
  std::uint64_t sends_lost_before_ = 0;  // changes before this one are not in the log
  std::vector<std::pair<std::string, bool>> send_log_;  // the latest, up to `remembered`
};

}  // namespace link_client::digest::detail
