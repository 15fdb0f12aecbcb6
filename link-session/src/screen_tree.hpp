// screen_tree.hpp: how a Screen keeps its items: a tree of fixed-width nodes shared between
// the screens of successive steps, so that a screen made from the one before copies only the
// nodes on the way to what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link_client/digest.hpp"
#include "link_session/screen.hpp"

namespace link_session::detail {

// The texts an item shows, owned together, never changed once made.
struct HeldText {
  std::string text;
  std::string msg_id;
};

// An item and what the session knows of it beside what the app reads.
struct ScreenEntry {
  ScreenItem item;  // its views point into `held`
  std::shared_ptr<const HeldText> held;
  std::uint64_t identity = 0;                      // Row: Row::identity() of the row shown
  std::optional<link_client::digest::RowKey> key;  // Row: its key
};

constexpr std::size_t screen_node_width = 32;

struct ScreenNode {
  std::vector<ScreenEntry> entries;                         // a leaf's
  std::vector<std::shared_ptr<const ScreenNode>> children;  // an inner node's
};

struct ScreenAccess {
  // The entry at `index` (below screen.size()).
  static const ScreenEntry& entry(const Screen& screen, std::size_t index) noexcept;
  // A screen holding the first `keep` entries of `before` followed by `tail`, sharing every
  // node of `before` that holds kept entries only. Raises std::bad_alloc.
  static std::shared_ptr<const Screen> make(const Screen& before, std::size_t keep,
                                            std::span<const ScreenEntry> tail);
};

}  // namespace link_session::detail
