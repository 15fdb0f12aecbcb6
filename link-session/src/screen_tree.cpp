// Screen and its shared tree of items.
#include "screen_tree.hpp"

#include <algorithm>
#include <new>

namespace link_session {

namespace detail {
namespace {

// The entries a node of `height` spans.
std::size_t span_of(int height) noexcept {
  std::size_t span = screen_node_width;
  for (int level = 0; level < height; ++level) span *= screen_node_width;
  return span;
}

// A node of the tree before, at its height, or none.
struct OldNode {
  const ScreenNode* node = nullptr;
  int height = 0;
};

// The old node that covers child `c` of a node at `height` (the old tree may be lower).
OldNode old_child(OldNode old, int height, std::size_t c) noexcept {
  if (old.node == nullptr) return {};
  if (old.height == height) {
    if (c >= old.node->children.size()) return {};
    return {old.node->children[c].get(), height - 1};
  }
  return c == 0 ? old : OldNode{};  // a lower old tree sits under child 0
}

struct Builder {
  std::size_t keep;          // the entries taken from `before`
  std::size_t shared_below;  // the nodes of `before` wholly below this are shared
  std::size_t size;
  std::span<const ScreenEntry> tail;
  const Screen& before;

  std::shared_ptr<const ScreenNode> build(OldNode old, int height, std::size_t base,
                                          const std::shared_ptr<const ScreenNode>* shared) const {
    const std::size_t span = span_of(height);
    if (shared != nullptr && old.node != nullptr && old.height == height &&
        base + span <= shared_below) {
      return *shared;  // holds kept entries only
    }
    auto node = std::make_shared<ScreenNode>();
    if (height == 0) {
      const std::size_t end = std::min(base + span, size);
      node->entries.reserve(end - base);
      for (std::size_t i = base; i < end; ++i) {
        node->entries.push_back(i < keep ? ScreenAccess::entry(before, i) : tail[i - keep]);
      }
      return node;
    }
    const std::size_t child_span = span_of(height - 1);
    for (std::size_t c = 0; c < screen_node_width; ++c) {
      const std::size_t child_base = base + c * child_span;
      if (child_base >= size) break;
      const OldNode child = old_child(old, height, c);
      const std::shared_ptr<const ScreenNode>* child_shared = nullptr;
      if (child.node != nullptr && old.height == height) child_shared = &old.node->children[c];
      if (child.node != nullptr && old.height < height && c == 0) child_shared = shared;
      node->children.push_back(build(child, height - 1, child_base, child_shared));
    }
    return node;
  }
};

}  // namespace

const ScreenEntry& ScreenAccess::entry(const Screen& screen, std::size_t index) noexcept {
  if (index >= screen.tree_size_) return screen.last_->entries[index - screen.tree_size_];
  const ScreenNode* node = screen.root_.get();
  for (int height = screen.height_; height > 0; --height) {
    const std::size_t child_span = span_of(height - 1);
    node = node->children[index / child_span].get();
    index %= child_span;
  }
  return node->entries[index];
}

std::shared_ptr<const Screen> ScreenAccess::make(const Screen& before, std::size_t keep,
                                                 std::span<const ScreenEntry> tail) {
  auto screen = std::make_shared<Screen>();
  const std::size_t size = keep + tail.size();
  screen->size_ = size;
  if (size == 0) return screen;
  auto last = std::make_shared<ScreenNode>();
  if (keep >= before.tree_size_ && size - before.tree_size_ <= 2 * screen_node_width) {
    // The usual call, at the end: the tree shared whole, the last items copied.
    last->entries.reserve(size - before.tree_size_);
    for (std::size_t i = before.tree_size_; i < keep; ++i)
      last->entries.push_back(entry(before, i));
    last->entries.insert(last->entries.end(), tail.begin(), tail.end());
    screen->root_ = before.root_;
    screen->height_ = before.height_;
    screen->tree_size_ = before.tree_size_;
    screen->last_ = std::move(last);
    return screen;
  }
  // Full leaves in the tree, the rest (one to a leaf's width) beside it.
  const std::size_t tree_size = (size - 1) / screen_node_width * screen_node_width;
  last->entries.reserve(size - tree_size);
  for (std::size_t i = tree_size; i < size; ++i) {
    last->entries.push_back(i < keep ? entry(before, i) : tail[i - keep]);
  }
  screen->last_ = std::move(last);
  screen->tree_size_ = tree_size;
  if (tree_size == 0) return screen;
  int height = 0;
  while (span_of(height) < tree_size) ++height;
  OldNode old{before.root_.get(), before.height_};
  const std::shared_ptr<const ScreenNode>* shared = &before.root_;
  // A taller old tree: what is kept lies under its first children.
  while (old.node != nullptr && old.height > height) {
    shared = &old.node->children.front();
    old = {shared->get(), old.height - 1};
  }
  if (keep == 0 || before.tree_size_ == 0) old = {}, shared = nullptr;
  const Builder builder{.keep = keep,
                        .shared_below = std::min(keep, before.tree_size_),
                        .size = tree_size,
                        .tail = tail,
                        .before = before};
  screen->root_ = builder.build(old, height, 0, shared);
  screen->height_ = height;
  return screen;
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
