// A list kept through a screen's changes, in order and as a UIKit batch.
#include "test_support/screen_replay.hpp"

#include <algorithm>
#include <cstddef>
#include <set>
#include <unordered_set>

namespace test_support {

namespace {

using link_session::Screen;
using link_session::ScreenBatch;
using link_session::ScreenChange;

// Returns nothing when the list equals the screen, otherwise a text about the first difference.
// Sizes are compared first, so that the loop can index both sides with the same i.
std::optional<std::string> differs(const std::vector<ShownItem>& list, const Screen& after) {
  if (list.size() != after.size()) {
    return "the list holds " + std::to_string(list.size()) + " items, the screen " +
           std::to_string(after.size());
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] != shown_of(after[i])) {
      return "item " + std::to_string(i) + " differs: id " + std::to_string(list[i].id) +
             " shown, id " + std::to_string(after[i].id) + " on the screen";
    }
  }
  return std::nullopt;
}

std::string at(std::size_t i, const ScreenChange& change) {
  return "change " + std::to_string(i) + " (kind " + std::to_string(static_cast<int>(change.kind)) +
         ", index " + std::to_string(change.index) + ", count " + std::to_string(change.count) +
         ")";
}

// Positions that are in range and named once.
std::optional<std::string> check_positions(const std::vector<std::size_t>& positions,
                                           std::size_t size, const char* what) {
  std::set<std::size_t> seen;
  for (const std::size_t p : positions) {
    if (p >= size) return std::string(what) + " position " + std::to_string(p) + " out of range";
    if (!seen.insert(p).second)
      return std::string(what) + " position " + std::to_string(p) + " twice";
  }
  return std::nullopt;
}

}  // namespace

ShownItem shown_of(const link_session::ScreenItem& item) {
  return ShownItem{.id = item.id,
                   .kind = item.kind,
                   .text = std::string(item.text),
                   .msg_id = std::string(item.msg_id),
                   .from_earlier_run = item.from_earlier_run};
}

std::vector<ShownItem> shown_of(const Screen& screen) {
  std::vector<ShownItem> list;
  for (const link_session::ScreenItem& item : screen.items()) list.push_back(shown_of(item));
  return list;
}

// Applies the changes one after another, so each index refers to the list as the earlier changes
// left it. New content is read from the final screen at that same index, which means an inserted
// or changed item must already stand at its final position when its change is applied. On a fault
// the list stays as far as it got.
std::optional<std::string> replay_changes(const std::vector<ScreenChange>& changes,
                                          std::vector<ShownItem>& list, const Screen& after) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ScreenChange& change = changes[i];
    const auto index = static_cast<std::ptrdiff_t>(change.index);
    const auto count = static_cast<std::ptrdiff_t>(change.count);
    switch (change.kind) {
      case ScreenChange::Kind::Reset:
        // A Reset has to cover the whole final screen; the list is then replaced by it, and later
        // changes start from there.
        if (change.index != 0 || change.count != after.size())
          return at(i, change) + ": a Reset not to the screen";
        list = shown_of(after);
        break;
      case ScreenChange::Kind::Removed:
        if (change.count == 0 || change.index + change.count > list.size())
          return at(i, change) + " out of range";
        list.erase(list.begin() + index, list.begin() + index + count);
        break;
      case ScreenChange::Kind::Inserted:
        // An index equal to the list's size is allowed and appends. The second bound is needed
        // because the items are read from the final screen.
        if (change.count == 0 || change.index > list.size() ||
            change.index + change.count > after.size()) {
          return at(i, change) + " out of range";
        }
        for (std::size_t k = 0; k < change.count; ++k) {
          list.insert(list.begin() + index + static_cast<std::ptrdiff_t>(k),
                      shown_of(after[change.index + k]));
        }
        break;
      case ScreenChange::Kind::Changed:
        if (change.count == 0 || change.index + change.count > list.size() ||
            change.index + change.count > after.size()) {
          return at(i, change) + " out of range";
        }
        for (std::size_t k = 0; k < change.count; ++k) {
          ShownItem now = shown_of(after[change.index + k]);
          ShownItem& shown = list[change.index + k];
          // The ids must match, since a change in place may alter an item's content but not
          // replace it with another. An item reported as changed though it is equal counts as a
          // fault too.
          if (shown.id != now.id) return at(i, change) + ": another item, not a change in place";
          if (shown == now) return at(i, change) + ": an item that did not change";
          shown = std::move(now);
        }
        break;
      case ScreenChange::Kind::Moved: {
        // The target is a position in the list after the item was taken out. With A, B, C, a move
        // from 0 to 2 first leaves B, C and then gives B, C, A, so the largest valid target is the
        // old size minus one.
        if (change.count != 1 || change.index >= list.size() || change.to >= list.size()) {
          return at(i, change) + " out of range";
        }
        ShownItem moved = list[change.index];
        list.erase(list.begin() + index);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(change.to), std::move(moved));
        break;
      }
    }
  }
  return differs(list, after);
}

// Applies the batch as a whole: removed, reloaded and moved-from positions refer to the list
// before, inserted and moved-to positions to the screen after. The list is left untouched until
// all checks on the batch have passed; only the final comparison with the screen comes after it
// was replaced.
std::optional<std::string> replay_batch(const ScreenBatch& batch, std::vector<ShownItem>& list,
                                        const Screen& after) {
  const std::size_t before = list.size();
  std::vector<std::size_t> sources;
  std::vector<std::size_t> targets;
  for (const auto& [from, to] : batch.moved) {
    sources.push_back(from);
    targets.push_back(to);
  }
  std::vector<std::size_t> gone = batch.removed;
  gone.insert(gone.end(), sources.begin(), sources.end());
  std::vector<std::size_t> placed = batch.inserted;
  placed.insert(placed.end(), targets.begin(), targets.end());
  // Removals and move sources are checked together, so a position that is both removed and moved
  // is reported as named twice. The same holds for insertions and move targets.
  if (auto fault = check_positions(gone, before, "removed or moved-from")) return fault;
  if (auto fault = check_positions(placed, after.size(), "inserted or moved-to")) return fault;
  if (auto fault = check_positions(batch.reloaded, before, "reloaded")) return fault;
  const std::set<std::size_t> removed(batch.removed.begin(), batch.removed.end());
  for (const std::size_t p : batch.reloaded) {
    if (removed.contains(p)) return "position " + std::to_string(p) + " both removed and reloaded";
  }
  // The subtraction cannot wrap, because the positions in gone are distinct and below the old
  // size. Equal counts also mean there are exactly as many free slots as items that stay, which
  // the slot search below relies on.
  if (before - gone.size() + placed.size() != after.size())
    return std::string("counts do not add up");

  // Where each item before stands after.
  std::vector<std::optional<ShownItem>> result(after.size());
  // The new size marks items with no place after. Removed items keep that value, which is no valid
  // index into result, so the check against reloading a removed position has to come first.
  std::vector<std::size_t> now_at(before, after.size());
  std::vector<bool> taken(after.size(), false);
  for (const std::size_t p : batch.inserted) {
    result[p] = shown_of(after[p]);
    taken[p] = true;
  }
  const std::set<std::size_t> moved_from(sources.begin(), sources.end());
  for (const auto& [from, to] : batch.moved) {
    result[to] = list[from];
    now_at[from] = to;
    taken[to] = true;
  }
  // Items neither removed nor moved fill the free slots in their old order. With A, B, C, D, where
  // 1 is removed, 0 is inserted and 3 moves to 1, the new item takes slot 0 and D slot 1, so A
  // lands in slot 2 and C in slot 3.
  std::size_t slot = 0;
  for (std::size_t i = 0; i < before; ++i) {
    if (removed.contains(i) || moved_from.contains(i)) continue;
    while (taken[slot]) ++slot;
    result[slot] = list[i];
    now_at[i] = slot;
    taken[slot] = true;
  }
  // Only reloaded items take their content from the screen; moved and kept ones carry their old
  // content, so a change the batch fails to name shows up in the final comparison. A moved item
  // may be reloaded as well, since now_at follows it.
  for (const std::size_t p : batch.reloaded) {
    ShownItem now = shown_of(after[now_at[p]]);
    if (result[now_at[p]]->id != now.id) {
      return "reloaded position " + std::to_string(p) + " is another item after";
    }
    result[now_at[p]] = std::move(now);
  }
  list.clear();
  for (std::optional<ShownItem>& item : result) list.push_back(std::move(*item));
  return differs(list, after);
}

// Returns the id at the first position that repeats an earlier one: for ids 1, 2, 2, 1 that is 2.
std::optional<std::uint64_t> repeated_id(const Screen& screen) {
  std::unordered_set<std::uint64_t> seen;
  for (const link_session::ScreenItem& item : screen.items()) {
    if (!seen.insert(item.id).second) return item.id;
  }
  return std::nullopt;
}

}  // namespace test_support
