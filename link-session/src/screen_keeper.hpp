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
#include <unordered_map>
#include <utility>
#include <vector>

#include "link_client/digest.hpp"
#include "link_session/screen.hpp"
#include "link_session/session.hpp"
#include "saved_ids.hpp"
#include "screen_tree.hpp"

namespace link_session::detail {

// What a call did that the screen must know beside the rows and pending().
struct ScreenCall {
  static constexpr std::size_t no_row = std::numeric_limits<std::size_t>::max();
  std::size_t first_row = no_row;  // the rows from here on may have changed
  std::string_view failed;         // send_failed() of this pending send: a Failed item
  std::string_view dismissed;      // dismiss() of this Failed item
  std::string_view sent;           // send() of this msg-id
  // send() of a new msg-id and nothing else: the screen before with one item more, at the
  // end (no row changed, no other send came or went)
  bool only_appended = false;
};

// A map from few keys, as most calls have (the items after the row a delta starts at): kept
// in a vector and searched through, until it holds more than a few; then hashed.
template <class Key, class Value>
class Lookup {
 public:
  void clear() {
    few_.clear();
    // Not clear(), which walks every bucket a large call left: the next small one would pay
    // for it.
    if (hashed_) std::unordered_map<Key, Value>().swap(many_);
    hashed_ = false;
  }
  // Keeps the first value given for a key.
  void emplace(const Key& key, Value value) {
    if (hashed_) {
      many_.emplace(key, value);
      return;
    }
    if (find(key) != nullptr) return;
    few_.emplace_back(key, value);
    if (few_.size() > few) {
      for (const auto& [k, v] : few_) many_.emplace(k, v);
      few_.clear();
      hashed_ = true;
    }
  }
  Value* find(const Key& key) {
    if (hashed_) {
      const auto found = many_.find(key);
      return found == many_.end() ? nullptr : &found->second;
    }
    for (auto& [k, v] : few_) {
      if (k == key) return &v;
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t few = 16;
  std::vector<std::pair<Key, Value>> few_;
  std::unordered_map<Key, Value> many_;
  bool hashed_ = false;
};

// What an update works in, kept from one to the next so that a call's update allocates
// nothing but the items it makes.
struct ScreenScratch {
  std::vector<const ScreenEntry*> before;  // the items from the first changed row on
  std::vector<ScreenEntry> after;          // what stands there after
  std::vector<bool> taken;                 // by `before`: its id went to an item after
  std::vector<std::size_t> source;         // by new row: the item before it is, or none
  Lookup<link_client::digest::RowKey, std::size_t> by_key;  // old rows, into `before`
  Lookup<std::string_view, std::size_t> sending;            // old sending items, into `before`
  Lookup<std::string_view, const PendingSend*> waiting;     // pending(), not yet shown
  Lookup<std::uint64_t, std::size_t> old_at;                // id -> position in `before`
  std::vector<std::size_t> from;                            // by item after: its old position
  std::vector<bool> stays;                                  // by item before
  std::vector<bool> in_order;                               // by item after
  std::vector<std::size_t> tails;
  std::vector<std::size_t> previous;
  std::vector<std::size_t> removed;
  std::vector<std::size_t> inserted;
  std::vector<std::size_t> changed;
  std::vector<std::uint64_t> current;
};

// A screen made and not yet taken: the keeper's next state and the changes that lead to it.
struct NextScreen {
  std::shared_ptr<const Screen> screen;  // null: the same screen as now
  std::size_t rows = 0;
  std::uint64_t next_id = 0;
  std::vector<ScreenChange> screen_changes;  // for Step::screen_changes
  ScreenBatch screen_batch;                  // for Step::screen_batch
};

class ScreenKeeper {
 public:
  // The screen after a call, made aside: raises std::bad_alloc with nothing changed.
  [[nodiscard]] NextScreen prepare(const link_client::digest::DigestView& view,
                                   std::span<const PendingSend> pending, const ScreenCall& call);
  // Takes it (what `next` held moves out), and sets step.screen, step.screen_changes and
  // step.screen_batch.
  void commit(NextScreen& next, Step& step) noexcept;

  // Makes the screen of `rows` and `pending` after `call`, and sets step.screen,
  // step.screen_changes and step.screen_batch. Should memory run out, raises std::bad_alloc
  // with the screen and the step as they were.
  void update(const link_client::digest::DigestView& view, std::span<const PendingSend> pending,
              const ScreenCall& call, Step& step);

  // The ids the session's file kept, for the items of the next screen made (the first after
  // the open): a row or pending send new on it takes its kept id, and no id handed out later
  // is one of them. Before the first update only.
  void restore(RestoredIds ids) noexcept;

  // The screen after the last update.
  [[nodiscard]] const std::shared_ptr<const Screen>& screen() const noexcept { return screen_; }
  // Its items that are rows (its first ones), and the id the next new item takes.
  [[nodiscard]] std::size_t rows() const noexcept { return rows_; }
  [[nodiscard]] std::uint64_t next_id() const noexcept { return next_id_; }
  // Whether `msg_id` is a Failed item on the screen.
  [[nodiscard]] bool is_failed(std::string_view msg_id) const noexcept;

 private:
  std::shared_ptr<const Screen> screen_ = std::make_shared<const Screen>();
  std::size_t rows_ = 0;       // the screen's items that are rows (its first ones)
  std::uint64_t next_id_ = 1;  // never handed out yet
  ScreenScratch scratch_;
  std::optional<RestoredIds> restored_;  // until the screen made after restore() is taken

  // The id of a new item: the one kept for it, else the next never handed out.
  [[nodiscard]] std::uint64_t new_row_id(std::size_t row, std::uint64_t& next_id) const noexcept;
  [[nodiscard]] std::uint64_t new_send_id(std::string_view msg_id, std::uint64_t& next_id) const;
};

}  // namespace link_session::detail
