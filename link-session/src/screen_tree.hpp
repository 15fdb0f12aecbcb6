// screen_tree.hpp: how a Screen keeps its items, shared between the screens of successive
// steps so that a screen made from the one before costs what changed, not the items held.
//
// A screen's items, in order: full leaves of `screen_node_width` items in a tree (shared
// whole, or along all but its right edge), then one partly filled leaf (the tail, shared too),
// then its last few items in the screen object itself. A call that remakes only the last
// items (a streamed token, a closed turn, a send) shares the tree and the tail and writes the
// items it makes into the screen object: no node copied. The items it keeps from the last few
// of the screen before move into the tail, which is appended to in place: its slots past
// those any screen reads are free, so the first screen to write one takes it, and a screen
// whose tail another screen already wrote past copies it first. A full tail joins the tree,
// whose right edge is appended to the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "link_client/digest.hpp"
#include "link_session/screen.hpp"

namespace link_session::detail {

// The texts a Sending or Failed item shows, owned together, never changed once made.
struct HeldText {
  std::string text;
  std::string msg_id;
};

// An item and what holds its texts. Copying one copies no text.
struct ScreenEntry {
  ScreenItem item;                              // its views point into `row` or `held`
  std::optional<link_client::digest::Row> row;  // Row: the row shown (its text shared)
  std::shared_ptr<const HeldText> held;         // Sending, Failed: their texts
};

constexpr std::size_t screen_node_width = 32;

// A leaf: up to screen_node_width entries, each written once and never changed after.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): its slots are written one by one
class ScreenLeaf {
 public:
  ScreenLeaf() noexcept = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  ScreenLeaf(const ScreenLeaf&) = delete;
  ScreenLeaf& operator=(const ScreenLeaf&) = delete;
  ScreenLeaf(ScreenLeaf&&) = delete;
  ScreenLeaf& operator=(ScreenLeaf&&) = delete;
  ~ScreenLeaf();

  // The entries written, slots [0, used()); only the keeper reads this.
  [[nodiscard]] std::size_t used() const noexcept { return used_; }
  [[nodiscard]] const ScreenEntry& operator[](std::size_t slot) const noexcept {
    return *std::launder(reinterpret_cast<const ScreenEntry*>(slots_.data()) + slot);
  }
  // Writes slot used() (below screen_node_width).
  void append(ScreenEntry entry) noexcept;

 private:
  std::size_t used_ = 0;
  alignas(ScreenEntry) std::array<std::byte, screen_node_width * sizeof(ScreenEntry)> slots_;
};

// An inner node: up to screen_node_width children, leaves (at height 1) or inner nodes, each
// slot written once and never changed after.
struct ScreenInner {
  std::size_t used = 0;
  std::array<std::shared_ptr<ScreenInner>, screen_node_width> inner;  // height > 1
  std::array<std::shared_ptr<ScreenLeaf>, screen_node_width> leaves;  // height 1
};

// The last items of a screen, in the screen object itself.
constexpr std::size_t screen_last_room = 6;

struct ScreenAccess {
  // The entry at `index` (below screen.size()).
  static const ScreenEntry& entry(const Screen& screen, std::size_t index) noexcept;
  // A screen holding the first `keep` entries of `before` followed by `tail` (moved from),
  // sharing what it can of `before`. Raises std::bad_alloc, with `before` unchanged.
  static std::shared_ptr<const Screen> make(const Screen& before, std::size_t keep,
                                            std::span<ScreenEntry> tail);
};

}  // namespace link_session::detail
