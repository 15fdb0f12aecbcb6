// Screen and its shared tree of items.
#include "screen_tree.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace link_session {

namespace detail {
namespace {

// The items under one child of an inner node at `height` (a leaf's at height 1).
std::size_t child_items(int height) noexcept {
  std::size_t span = screen_node_width;
  for (int level = 1; level < height; ++level) span *= screen_node_width;
  return span;
}

// The leaves a tree of `height` levels of inner nodes holds at most.
std::size_t leaf_room(int height) noexcept { return child_items(height + 1) / screen_node_width; }

// A screen made by make(): its last items in the object itself, one allocation for both.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): its slots are written one by one
struct MadeScreen final : Screen {
  MadeScreen() noexcept = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  MadeScreen(const MadeScreen&) = delete;
  MadeScreen& operator=(const MadeScreen&) = delete;
  MadeScreen(MadeScreen&&) = delete;
  MadeScreen& operator=(MadeScreen&&) = delete;
  ~MadeScreen() {
    for (std::size_t i = 0; i < count; ++i) at(i)->~ScreenEntry();
  }

  ScreenEntry* at(std::size_t i) noexcept {
    return std::launder(reinterpret_cast<ScreenEntry*>(last.data()) + i);
  }
  void append(ScreenEntry&& entry) noexcept {
    new (last.data() + count * sizeof(ScreenEntry)) ScreenEntry(std::move(entry));
    ++count;
  }

  std::size_t count = 0;  // the entries written in `last`
  alignas(ScreenEntry) std::array<std::byte, screen_last_room * sizeof(ScreenEntry)> last;
};

// A node to write slot `count` of: `node` itself when no screen reads past its first `count`
// children (its slots from there on are free), else a copy of those children.
std::shared_ptr<ScreenInner> writable(const std::shared_ptr<ScreenInner>& node, std::size_t count,
                                      int height) {
  if (node->used == count) return node;
  auto copy = std::make_shared<ScreenInner>();
  if (height == 1) {
    std::copy_n(node->leaves.begin(), count, copy->leaves.begin());
  } else {
    std::copy_n(node->inner.begin(), count, copy->inner.begin());
  }
  copy->used = count;
  return copy;
}

// A path of `height` new inner nodes down to `leaf`.
std::shared_ptr<ScreenInner> spine(int height, std::shared_ptr<ScreenLeaf> leaf) {
  auto node = std::make_shared<ScreenInner>();
  node->used = 1;
  if (height == 1) {
    node->leaves[0] = std::move(leaf);
  } else {
    node->inner[0] = spine(height - 1, std::move(leaf));
  }
  return node;
}

// The tree `node` (of `height`, whose first `leaves` leaves are read, fewer than it has room
// for) with `leaf` after them: the same node when every node on the way could be appended to
// in place.
std::shared_ptr<ScreenInner> appended(const std::shared_ptr<ScreenInner>& node, int height,
                                      std::size_t leaves, std::shared_ptr<ScreenLeaf> leaf) {
  if (height == 1) {
    std::shared_ptr<ScreenInner> written = writable(node, leaves, height);
    written->leaves[leaves] = std::move(leaf);
    written->used = leaves + 1;
    return written;
  }
  const std::size_t per_child = leaf_room(height - 1);
  const std::size_t c = leaves / per_child;
  const std::size_t within = leaves % per_child;
  if (within == 0) {
    std::shared_ptr<ScreenInner> branch = spine(height - 1, std::move(leaf));
    std::shared_ptr<ScreenInner> written = writable(node, c, height);
    written->inner[c] = std::move(branch);
    written->used = c + 1;
    return written;
  }
  std::shared_ptr<ScreenInner> child =
      appended(node->inner[c], height - 1, within, std::move(leaf));
  if (child == node->inner[c]) return node;  // appended in place below
  std::shared_ptr<ScreenInner> written = writable(node, c, height);
  written->inner[c] = std::move(child);
  written->used = c + 1;
  return written;
}

// The first `leaves` leaves of the tree `node` (of `height`), in new nodes along its right
// edge: nothing past them is held.
std::shared_ptr<ScreenInner> truncated(const ScreenInner& node, int height, std::size_t leaves) {
  auto copy = std::make_shared<ScreenInner>();
  if (height == 1) {
    std::copy_n(node.leaves.begin(), leaves, copy->leaves.begin());
    copy->used = leaves;
    return copy;
  }
  const std::size_t per_child = leaf_room(height - 1);
  const std::size_t whole = leaves / per_child;
  const std::size_t within = leaves % per_child;
  std::copy_n(node.inner.begin(), whole, copy->inner.begin());
  copy->used = whole;
  if (within != 0) {
    copy->inner[whole] = truncated(*node.inner[whole], height - 1, within);
    copy->used = whole + 1;
  }
  return copy;
}

// The leaf of `screen`'s tree that holds item `index` (below its tree_size_).
const std::shared_ptr<ScreenLeaf>& leaf_of(const ScreenInner* node, int height,
                                           std::size_t index) noexcept {
  for (; height > 1; --height) {
    const std::size_t span = child_items(height);
    node = node->inner[index / span].get();
    index %= span;
  }
  return node->leaves[index / screen_node_width];
}

// The tree and the tail of a screen being made.
struct Builder {
  std::shared_ptr<ScreenInner> root;
  int height = 0;
  std::size_t tree_size = 0;
  std::shared_ptr<ScreenLeaf> tail;
  std::size_t tail_size = 0;

  // The first `keep` items of the screen before, as far as its tree and its tail hold them.
  void keep_of(const std::shared_ptr<ScreenInner>& before_root, int before_height,
               std::size_t before_tree_size, const std::shared_ptr<ScreenLeaf>& before_tail,
               std::size_t before_tail_size, std::size_t keep) {
    if (keep >= before_tree_size) {
      root = before_root, height = before_height, tree_size = before_tree_size;
      tail = before_tail, tail_size = std::min(keep - before_tree_size, before_tail_size);
      return;
    }
    const std::size_t leaves = keep / screen_node_width;
    if (leaves > 0) {
      root = truncated(*before_root, before_height, leaves);
      height = before_height;
      while (height > 1 && root->used == 1) {
        std::shared_ptr<ScreenInner> only = root->inner[0];
        root = std::move(only);
        --height;
      }
    }
    tree_size = leaves * screen_node_width;
    tail_size = keep - tree_size;
    if (tail_size > 0) tail = leaf_of(before_root.get(), before_height, tree_size);
  }

  // `entry` after the items held.
  void push(ScreenEntry entry) {
    if (tail && tail_size == screen_node_width) join();
    if (!tail) {
      tail = std::make_shared<ScreenLeaf>();
    } else if (tail->used() != tail_size) {
      // Another screen wrote past what this one reads.
      auto copy = std::make_shared<ScreenLeaf>();
      for (std::size_t i = 0; i < tail_size; ++i) copy->append((*tail)[i]);
      tail = std::move(copy);
    }
    tail->append(std::move(entry));
    ++tail_size;
  }

  // The full tail into the tree.
  void join() {
    const std::size_t leaves = tree_size / screen_node_width;
    if (!root) {
      root = spine(1, tail);
      height = 1;
    } else if (leaves == leaf_room(height)) {
      auto top = std::make_shared<ScreenInner>();
      top->inner[1] = spine(height, tail);
      top->inner[0] = root;
      top->used = 2;
      root = std::move(top);
      ++height;
    } else {
      root = appended(root, height, leaves, tail);
    }
    tree_size += screen_node_width;
    tail.reset();
    tail_size = 0;
  }
};

}  // namespace

ScreenLeaf::~ScreenLeaf() {
  for (std::size_t slot = 0; slot < used_; ++slot) {
    std::launder(reinterpret_cast<ScreenEntry*>(slots_.data()) + slot)->~ScreenEntry();
  }
}

void ScreenLeaf::append(ScreenEntry entry) noexcept {
  new (slots_.data() + used_ * sizeof(ScreenEntry)) ScreenEntry(std::move(entry));
  ++used_;
}

const ScreenEntry& ScreenAccess::entry(const Screen& screen, std::size_t index) noexcept {
  if (index < screen.tree_size_) {
    return (*leaf_of(screen.root_.get(), screen.height_, index))[index % screen_node_width];
  }
  index -= screen.tree_size_;
  if (index < screen.tail_size_) return (*screen.tail_)[index];
  return screen.last_[index - screen.tail_size_];
}

std::shared_ptr<const Screen> ScreenAccess::make(const Screen& before, std::size_t keep,
                                                 std::span<ScreenEntry> tail) {
  auto made = std::make_shared_for_overwrite<MadeScreen>();
  Builder builder;
  builder.keep_of(before.root_, before.height_, before.tree_size_, before.tail_, before.tail_size_,
                  keep);
  // The kept items past the tree and the tail (the last items of `before`), then all but the
  // last few made.
  for (std::size_t i = builder.tree_size + builder.tail_size; i < keep; ++i) {
    builder.push(entry(before, i));
  }
  const std::size_t in_last = std::min(tail.size(), screen_last_room);
  for (std::size_t i = 0; i + in_last < tail.size(); ++i) builder.push(std::move(tail[i]));
  for (std::size_t i = tail.size() - in_last; i < tail.size(); ++i)
    made->append(std::move(tail[i]));

  made->root_ = std::move(builder.root);
  made->height_ = builder.height;
  made->tree_size_ = builder.tree_size;
  made->tail_ = std::move(builder.tail);
  made->tail_size_ = builder.tail_size;
  made->last_ = made->at(0);
  made->size_ = keep + tail.size();
  return made;
}

}  // namespace detail

Screen::Screen() noexcept = default;
Screen::~Screen() = default;

const ScreenItem& Screen::operator[](std::size_t index) const noexcept {
  return detail::ScreenAccess::entry(*this, index).item;
}

std::span<const ScreenItem> Screen::items() const {
  try {
    std::call_once(laid_out_, [this] {
      std::vector<ScreenItem> flat;
      flat.reserve(size_);
      for (std::size_t i = 0; i < size_; ++i) flat.push_back((*this)[i]);
      flat_ = std::move(flat);
    });
  } catch (const std::bad_alloc&) {
    return {};
  }
  return flat_;
}

}  // namespace link_session
