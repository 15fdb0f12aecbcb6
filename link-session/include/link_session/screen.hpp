// screen.hpp: the list a chat screen shows, kept by the session: every row held, in order,
// then the sends whose echo has not arrived, in the order sent.
//
// Each Step carries the screen after the call and the changes that lead to it from the screen
// before the call, in two forms: sequential (ScreenChange, applied in order) and batch
// (ScreenBatch, as UIKit's performBatchUpdates takes them).
//
// An item's id stays the same while it is the same item, and no screen holds two items with
// the same id. The same item means:
//   - a row with a key (see link_client::digest::RowKey) is the same item as the row with that
//     key before the call, whatever its text now (of rows that drifted to share a key, the
//     row held as it was is its own item); a row whose key changed (a rewrite that put
//     another turn in its place) is another item;
//   - the open turn (the row without a key) is the same item as the open turn before the call
//     and, once it closes, as the first row the call brought whose key no earlier row had;
//     while it is held as it was (the same text), rows brought before it do not take its id;
//   - a sending item is the same item while its send is pending or failed, and its id passes
//     to the row that first brings its echo, when that row is new on the screen (a row that
//     was already on the screen keeps its own id, and the sending item goes);
//   - across a restart, the rows and pending sends of a session opened on its file are the
//     same items as they were when saved: their ids are saved with them, with the next id,
//     and no id handed out up to the last save is handed out again. A kill loses what the
//     file did not hold: an open turn that began since the last save (the resync brings it
//     back, with the next id: its own unless another new item takes it first), and Failed
//     items (send_failed forgets the send).
//
// Threads: a Screen never changes once made. It may be read from any thread, by any number of
// threads at once, while the session goes on; the texts it hands out stay valid as long as
// the Screen is held. Screens of successive steps share what did not change between them, so
// holding the screen of one step beside the next costs memory in proportion to what changed
// (reading items() of a screen lays its items out once, which costs one array of items).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace link_session {

namespace detail {
struct ScreenEntry;
class ScreenLeaf;
struct ScreenInner;
struct ScreenAccess;
}  // namespace detail

struct ScreenItem {
  enum class Kind { Row, Sending, Failed };
  std::uint64_t id = 0;  // stable while it is the same item; unique within a screen
  Kind kind = Kind::Row;
  std::string_view text;          // Row: the row's JSON text; Sending, Failed: the text typed
  std::string_view msg_id;        // Sending, Failed: its msg-id; Row: the msg-id of the own send it
                                  // echoes, else empty
  bool from_earlier_run = false;  // Sending: noted before this session was opened
};

// An immutable list of items. Made by the session; shared by std::shared_ptr.
class Screen {
 public:
  Screen() noexcept;  // the empty screen
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  Screen(Screen&&) = delete;
  Screen& operator=(Screen&&) = delete;
  ~Screen();

  // Every item, in order; valid as long as the Screen. Laid out on the first call (under a
  // lock, so any thread may make it); empty should memory run out for it.
  [[nodiscard]] std::span<const ScreenItem> items() const;
  // The number of items, and item `index` (below size()), without laying them out.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] const ScreenItem& operator[](std::size_t index) const noexcept;

 private:
  friend struct detail::ScreenAccess;

  std::shared_ptr<detail::ScreenInner> root_;  // the first tree_size_ items, in full leaves
  int height_ = 0;                             // the levels of inner nodes
  std::size_t tree_size_ = 0;
  std::shared_ptr<detail::ScreenLeaf> tail_;  // the next tail_size_ items
  std::size_t tail_size_ = 0;
  const detail::ScreenEntry* last_ = nullptr;  // the others, held by the object made
  std::size_t size_ = 0;
  mutable std::once_flag laid_out_;
  mutable std::vector<ScreenItem> flat_;
};

// One step of the sequential form: applied in order to the list before the call, the changes
// give the screen after it.
struct ScreenChange {
  enum class Kind { Reset, Removed, Inserted, Changed, Moved };
  Kind kind = Kind::Reset;
  std::size_t index = 0;  // in the list as it stands when this change is applied
  std::size_t count = 0;  // items concerned (Reset: items after it; Moved: 1)
  std::size_t to = 0;     // Moved: where the item stands once moved

  friend bool operator==(const ScreenChange&, const ScreenChange&) = default;
};

// The batch form, as UIKit's performBatchUpdates takes them: removals at positions in the list
// before, insertions at positions in the list after, reloads at positions before (items
// changed in place), moves before -> after. An item both moved and changed is in `moved` and
// in `reloaded`: move it, then reconfigure it. start() gives the batch from an empty list.
struct ScreenBatch {
  std::vector<std::size_t> removed;
  std::vector<std::size_t> inserted;
  std::vector<std::size_t> reloaded;
  std::vector<std::pair<std::size_t, std::size_t>> moved;

  [[nodiscard]] bool empty() const noexcept {
    return removed.empty() && inserted.empty() && reloaded.empty() && moved.empty();
  }
  friend bool operator==(const ScreenBatch&, const ScreenBatch&) = default;
};

}  // namespace link_session
