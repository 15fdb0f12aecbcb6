// screen_replay.hpp: a list on screen kept only by applying a step's screen changes, as a list
// UI would: in order (RecyclerView's form), or as one batch the way UIKit's
// performBatchUpdates takes it.
//
//   std::vector<ShownItem> list = shown_of(*session.screen());
//   Step step = session.on_delta(text);
//   if (auto fault = replay_changes(step.screen_changes, list, *step.screen)) fail(*fault);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link_session/screen.hpp"

namespace test_support {

// An item as a list keeps it: its own copy of what a screen item shows.
struct ShownItem {
  std::uint64_t id = 0;
  link_session::ScreenItem::Kind kind = link_session::ScreenItem::Kind::Row;
  std::string text;
  std::string msg_id;
  bool from_earlier_run = false;

  friend bool operator==(const ShownItem&, const ShownItem&) = default;
};

[[nodiscard]] ShownItem shown_of(const link_session::ScreenItem& item);
[[nodiscard]] std::vector<ShownItem> shown_of(const link_session::Screen& screen);

// Applies `changes` in order to `list` (the screen before the call), taking inserted and
// changed items from `after` at the positions they are applied at. What was wrong, if
// anything: a change out of range, a Changed item that is another item (another id) or did
// not change, or a result that differs from `after`.
[[nodiscard]] std::optional<std::string> replay_changes(
    const std::vector<link_session::ScreenChange>& changes, std::vector<ShownItem>& list,
    const link_session::Screen& after);

// Applies `batch` to `list` as UIKit does: removals and the sources of moves at positions
// before, insertions and the targets of moves at positions after, the rest keeping their
// order; then each reloaded item (named by its position before) takes its content from
// `after` where it now stands. What was wrong, if anything: positions out of range or named
// twice, a removed item reloaded, counts that do not add up, a reload that changes an item's
// id, or a result that differs from `after`.
[[nodiscard]] std::optional<std::string> replay_batch(const link_session::ScreenBatch& batch,
                                                      std::vector<ShownItem>& list,
                                                      const link_session::Screen& after);

// The first id that two items of `screen` share, if any.
[[nodiscard]] std::optional<std::uint64_t> repeated_id(const link_session::Screen& screen);

}  // namespace test_support
