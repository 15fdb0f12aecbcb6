// screen_keeper.hpp: the session's screen, made again after each call from the one before:
// the items' ids (which row or send is the same item as before), and the changes between the
// two screens in both forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "link_client/digest.hpp"
#include "link_session/screen.hpp"
#include "link_session/session.hpp"

namespace link_session::detail {

// What a call did that the screen must know beside the rows and pending().
struct ScreenCall {
  static constexpr std::size_t no_row = std::numeric_limits<std::size_t>::max();
  std::size_t first_row = no_row;  // the rows from here on may have changed
  std::string_view failed;         // send_failed() of this pending send: a Failed item
  std::string_view dismissed;      // dismiss() of this Failed item
  std::string_view sent;           // send() of this msg-id
};

class ScreenKeeper {
 public:
  // Makes the screen of `rows` and `pending` after `call`, and sets step.screen,
  // step.screen_changes and step.screen_batch. Should memory run out, the screen stays as it
  // was (the step says so: no changes) and the next update compares every row.
  void update(const link_client::digest::DigestView& view, std::span<const PendingSend> pending,
              const ScreenCall& call, Step& step) noexcept;

  // The screen after the last update.
  [[nodiscard]] const std::shared_ptr<const Screen>& screen() const noexcept { return screen_; }
  // Whether `msg_id` is a Failed item on the screen.
  [[nodiscard]] bool is_failed(std::string_view msg_id) const noexcept;
  // The next update compares every row (a call ran out of memory half way).
  void mark_stale() noexcept { stale_ = true; }

 private:
  std::shared_ptr<const Screen> screen_ = std::make_shared<const Screen>();
  std::size_t rows_ = 0;         // the screen's items that are rows (its first ones)
  std::uint64_t next_id_ = 1;    // never handed out yet
  bool stale_ = false;
};

}  // namespace link_session::detail
