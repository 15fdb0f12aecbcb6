// ScreenKeeper: which items of the screen after a call are the items of the screen before it,
// and the changes between the two.
#include "screen_keeper.hpp"

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "screen_tree.hpp"

namespace link_session::detail {

namespace {

using link_client::digest::DigestView;
using link_client::digest::Row;
using link_client::digest::RowKey;
using Kind = ScreenItem::Kind;

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// A Sending or Failed item, its views pointing into its held texts.
ScreenEntry entry_of(std::uint64_t id, Kind kind, std::shared_ptr<const HeldText> held,
                     bool from_earlier_run) {
  ScreenEntry entry;
  entry.item = ScreenItem{.id = id,
                          .kind = kind,
                          .text = held->text,
                          .msg_id = held->msg_id,
                          .from_earlier_run = from_earlier_run};
  entry.held = std::move(held);
  return entry;
}

// A Row item showing `row` (sharing its text: nothing copied), `echoes` a msg-id it holds.
ScreenEntry row_entry(std::uint64_t id, const Row& row, std::string_view echoes) noexcept {
  ScreenEntry entry;
  entry.item = ScreenItem{
      .id = id, .kind = Kind::Row, .text = row.text(), .msg_id = echoes, .from_earlier_run = false};
  entry.row.emplace(row);
  return entry;
}

// The msg-id of the own send `row` echoes (its first echo of a noted send), else empty.
std::string_view own_echo(const DigestView& view, const Row& row) {
  for (std::size_t i = 0; i < row.echo_count(); ++i) {
    const std::string_view msg_id = row.echo_msg_id(i);
    if (view.is_noted(msg_id)) return msg_id;
  }
  return {};
}

bool same_text(std::string_view a, std::string_view b) noexcept {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

bool same_content(const ScreenEntry& a, const ScreenEntry& b) noexcept {
  if (a.item.kind != b.item.kind || a.item.from_earlier_run != b.item.from_earlier_run ||
      !same_text(a.item.msg_id, b.item.msg_id)) {
    return false;
  }
  // No row of another text has a row's identity: rows a repair brought again unchanged are
  // known without reading their texts.
  if (a.row && b.row && a.row->identity() != 0 && a.row->identity() == b.row->identity()) {
    return true;
  }
  return same_text(a.item.text, b.item.text);
}

// The positions (in `sequence`, of values none skipped) of a longest increasing run of its
// values: the items that keep their order.
void longest_increasing(const std::vector<std::size_t>& sequence, ScreenScratch& scratch) {
  std::vector<std::size_t>& tails = scratch.tails;  // positions in sequence, by run length
  std::vector<std::size_t>& previous = scratch.previous;
  tails.clear();
  previous.assign(sequence.size(), none);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] == none) continue;
    const auto at = std::ranges::lower_bound(tails, sequence[i], std::less<>{},
                                             [&](std::size_t p) { return sequence[p]; });
    if (at != tails.begin()) previous[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool>& kept = scratch.in_order;
  kept.assign(sequence.size(), false);
  for (std::size_t p = tails.empty() ? none : tails.back(); p != none; p = previous[p]) {
    kept[p] = true;
  }
}

// Runs of consecutive positions, for changes that name a range.
template <class Emit>
void for_runs(const std::vector<std::size_t>& positions, Emit&& emit) {
  for (std::size_t i = 0; i < positions.size();) {
    std::size_t j = i + 1;
    while (j < positions.size() && positions[j] == positions[j - 1] + 1) ++j;
    emit(positions[i], j - i);
    i = j;
  }
}

// Whether every item before is still there, in its order, at the start of `after` (the usual
// call: items changed in place, and new ones after them).
bool kept_in_order(const std::vector<const ScreenEntry*>& before,
                   const std::vector<ScreenEntry>& after) noexcept {
  if (before.size() > after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i]->item.id != after[i].item.id) return false;
  }
  return true;
}

// compare() when kept_in_order(): what it gives then, without its maps.
void compare_in_order(const std::vector<const ScreenEntry*>& before,
                      const std::vector<ScreenEntry>& after, std::size_t first, NextScreen& next) {
  std::vector<ScreenChange>& changes = next.screen_changes;
  ScreenBatch& batch = next.screen_batch;
  if (after.size() > before.size()) {
    changes.push_back(ScreenChange{.kind = ScreenChange::Kind::Inserted,
                                   .index = first + before.size(),
                                   .count = after.size() - before.size()});
    for (std::size_t i = before.size(); i < after.size(); ++i) batch.inserted.push_back(first + i);
  }
  for (std::size_t i = 0; i < before.size();) {
    if (same_content(*before[i], after[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < before.size() && !same_content(*before[j], after[j])) ++j;
    changes.push_back(
        ScreenChange{.kind = ScreenChange::Kind::Changed, .index = first + i, .count = j - i});
    for (std::size_t k = i; k < j; ++k) batch.reloaded.push_back(first + k);
    i = j;
  }
}

// The changes from `before` to `after` (the items from position `first` on of two screens
// whose items before it are the same), in both forms.
void compare(ScreenScratch& scratch, std::size_t first, NextScreen& next) {
  const std::vector<const ScreenEntry*>& before = scratch.before;
  const std::vector<ScreenEntry>& after = scratch.after;
  if (kept_in_order(before, after)) {
    compare_in_order(before, after, first, next);
    return;
  }
  auto& old_at = scratch.old_at;
  old_at.clear();
  for (std::size_t i = 0; i < before.size(); ++i) old_at.emplace(before[i]->item.id, i);
  std::vector<std::size_t>& from = scratch.from;  // each item's old position
  from.assign(after.size(), none);
  std::vector<bool>& stays = scratch.stays;
  stays.assign(before.size(), false);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::size_t* found = old_at.find(after[i].item.id);
    if (found == nullptr) continue;
    from[i] = *found;
    stays[*found] = true;
  }
  longest_increasing(from, scratch);
  const std::vector<bool>& in_order = scratch.in_order;

  ScreenBatch& batch = next.screen_batch;
  std::vector<ScreenChange>& changes = next.screen_changes;
  std::vector<std::size_t>& removed = scratch.removed;
  removed.clear();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!stays[i]) removed.push_back(i);
  }
  std::vector<std::size_t>& inserted = scratch.inserted;
  std::vector<std::size_t>& changed = scratch.changed;  // new positions
  inserted.clear();
  changed.clear();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (from[i] == none) {
      inserted.push_back(i);
      batch.inserted.push_back(first + i);
      continue;
    }
    if (!in_order[i]) batch.moved.emplace_back(first + from[i], first + i);
    if (!same_content(*before[from[i]], after[i])) {
      changed.push_back(i);
      batch.reloaded.push_back(first + from[i]);
    }
  }
  for (const std::size_t i : removed) batch.removed.push_back(first + i);
  std::ranges::sort(batch.reloaded);

  // Sequential: removals from the last, then each item out of order moved to just after the
  // item that precedes it in the new order (which is then in place), then insertions and
  // changes in ascending order.
  for_runs(removed, [&](std::size_t at, std::size_t count) {
    changes.push_back(
        ScreenChange{.kind = ScreenChange::Kind::Removed, .index = first + at, .count = count});
  });
  std::reverse(changes.begin(), changes.end());  // from the last, so that each index holds
  std::vector<std::uint64_t>& current = scratch.current;
  current.clear();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (stays[i]) current.push_back(before[i]->item.id);
  }
  std::uint64_t previous = 0;
  bool has_previous = false;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (from[i] == none) continue;
    const std::uint64_t id = after[i].item.id;
    if (!in_order[i]) {
      const auto at = std::ranges::find(current, id);
      const auto old_index = static_cast<std::size_t>(at - current.begin());
      current.erase(at);
      std::size_t to = 0;
      if (has_previous) {
        to = static_cast<std::size_t>(std::ranges::find(current, previous) - current.begin()) + 1;
      }
      current.insert(current.begin() + static_cast<std::ptrdiff_t>(to), id);
      if (to != old_index) {
        changes.push_back(ScreenChange{.kind = ScreenChange::Kind::Moved,
                                       .index = first + old_index,
                                       .count = 1,
                                       .to = first + to});
      }
    }
    previous = id;
    has_previous = true;
  }
  for_runs(inserted, [&](std::size_t at, std::size_t count) {
    changes.push_back(
        ScreenChange{.kind = ScreenChange::Kind::Inserted, .index = first + at, .count = count});
  });
  for_runs(changed, [&](std::size_t at, std::size_t count) {
    changes.push_back(
        ScreenChange{.kind = ScreenChange::Kind::Changed, .index = first + at, .count = count});
  });
}

}  // namespace

bool ScreenKeeper::is_failed(std::string_view msg_id) const noexcept {
  const Screen& screen = *screen_;
  for (std::size_t i = rows_; i < screen.size(); ++i) {
    const ScreenItem& item = screen[i];
    if (item.kind == Kind::Failed && item.msg_id == msg_id) return true;
  }
  return false;
}

void ScreenKeeper::restore(RestoredIds ids) noexcept {
  next_id_ = std::max(next_id_, ids.next);
  restored_ = std::move(ids);
}

std::uint64_t ScreenKeeper::new_row_id(std::size_t row, std::uint64_t& next_id) const noexcept {
  if (restored_) {
    if (const std::uint64_t kept = restored_->row(row); kept != 0) return kept;
  }
  return next_id++;
}

std::uint64_t ScreenKeeper::new_send_id(std::string_view msg_id, std::uint64_t& next_id) const {
  if (restored_) {
    if (const std::uint64_t kept = restored_->send(msg_id); kept != 0) return kept;
  }
  return next_id++;
}

void ScreenKeeper::update(const DigestView& view, std::span<const PendingSend> pending,
                          const ScreenCall& call, Step& step) {
  NextScreen next = prepare(view, pending, call);
  commit(next, step);
}

void ScreenKeeper::commit(NextScreen& next, Step& step) noexcept {
  if (next.screen) {
    screen_ = std::move(next.screen);
    rows_ = next.rows;
    next_id_ = next.next_id;
  }
  restored_.reset();  // the first screen after restore() took what it kept
  step.screen = screen_;
  step.screen_changes = std::move(next.screen_changes);
  step.screen_batch = std::move(next.screen_batch);
}

NextScreen ScreenKeeper::prepare(const DigestView& view, std::span<const PendingSend> pending,
                                 const ScreenCall& call) {
  NextScreen next;
  try {
    const Screen& old = *screen_;
    const std::span<const Row> rows = view.turns();
    std::size_t first = std::min({call.first_row, rows_, rows.size()});

    ScreenScratch& scratch = scratch_;
    std::vector<const ScreenEntry*>& before = scratch.before;
    before.clear();
    if (call.only_appended && first == rows.size() && !pending.empty() &&
        pending.back().msg_id == call.sent) {
      // A new send: one item after all the others, and no walk of the sends before it.
      std::uint64_t next_id = next_id_;
      const PendingSend& send = pending.back();
      auto held =
          std::make_shared<const HeldText>(HeldText{.text = send.text, .msg_id = send.msg_id});
      std::vector<ScreenEntry>& after = scratch.after;
      after.clear();
      after.push_back(entry_of(new_send_id(send.msg_id, next_id), Kind::Sending, std::move(held),
                               send.from_earlier_run));
      compare(scratch, old.size(), next);
      next.screen = ScreenAccess::make(old, old.size(), std::span<ScreenEntry>(after));
      after.clear();
      next.rows = rows.size();
      next.next_id = next_id;
      return next;
    }

    // The items from `first` on, before.
    for (std::size_t i = first; i < old.size(); ++i) {
      before.push_back(&ScreenAccess::entry(old, i));
    }
    std::vector<bool>& taken = scratch.taken;
    taken.assign(before.size(), false);
    auto& by_key = scratch.by_key;
    by_key.clear();
    std::size_t open_turn = none;
    bool repeated_keys = false;  // rows that drifted may hold one key twice
    const std::size_t old_rows_after = rows_ - first;
    for (std::size_t i = 0; i < old_rows_after; ++i) {
      const std::optional<link_client::digest::Row>& shown = before[i]->row;  // a row's item
      if (const std::optional<RowKey> key =
              shown ? link_client::digest::row_key(*shown) : std::optional<RowKey>();
          key.has_value()) {
        repeated_keys = repeated_keys || by_key.find(*key) != nullptr;
        by_key.emplace(*key, i);
      } else {
        open_turn = i;  // the last: the turn still open, in rows that drifted too
      }
    }

    // The rows from `first` on, after: each the item of the old row with its key, else the
    // open turn, else the send whose echo it brings, else a new item.
    std::uint64_t next_id = next_id_;
    const std::size_t new_rows_after = rows.size() - first;
    std::vector<std::size_t>& source = scratch.source;  // in `before`
    source.assign(new_rows_after, none);
    if (repeated_keys) {
      // Of the rows that share a key, the row held as it was (the same row) keeps its own
      // item, whichever of them the key names first.
      std::unordered_map<std::uint64_t, std::size_t> by_identity;
      for (std::size_t i = 0; i < old_rows_after; ++i) {
        const std::optional<link_client::digest::Row>& shown = before[i]->row;
        if (shown && shown->identity() != 0) by_identity.emplace(shown->identity(), i);
      }
      for (std::size_t r = 0; r < new_rows_after; ++r) {
        const auto same = by_identity.find(rows[first + r].identity());
        if (same == by_identity.end() || taken[same->second]) continue;
        source[r] = same->second;
        taken[same->second] = true;
      }
    }
    for (std::size_t r = 0; r < new_rows_after; ++r) {
      if (source[r] != none) continue;
      const std::optional<RowKey> key = link_client::digest::row_key(rows[first + r]);
      if (!key.has_value()) continue;
      const std::size_t* found = by_key.find(*key);
      if (found != nullptr && !taken[*found]) {
        source[r] = *found;
        taken[*found] = true;
      }
    }
    auto& sending = scratch.sending;  // msg-id -> in `before`
    sending.clear();
    for (std::size_t i = old_rows_after; i < before.size(); ++i) {
      if (before[i]->item.kind == Kind::Sending) sending.emplace(before[i]->item.msg_id, i);
    }
    // A row without a key (the open turn; more than one in rows that drifted) held as it was,
    // the same row or one of the same text, is the same item: it keeps its id, which no row
    // brought before it takes. The rows before are walked for each: few have no key.
    if (open_turn != none) {
      for (std::size_t r = 0; r < new_rows_after; ++r) {
        const Row& row = rows[first + r];
        if (source[r] != none || row.key().has_value()) continue;
        for (std::size_t i = 0; i < old_rows_after; ++i) {
          const ScreenEntry& was = *before[i];
          if (taken[i] || !was.row || was.row->key().has_value()) continue;
          if ((was.row->identity() != 0 && row.identity() == was.row->identity()) ||
              row.text() == was.item.text) {
            source[r] = i;
            taken[i] = true;
            break;
          }
        }
      }
    }
    for (std::size_t r = 0; r < new_rows_after; ++r) {
      if (source[r] != none) continue;
      if (open_turn != none && !taken[open_turn]) {
        source[r] = open_turn;
        taken[open_turn] = true;
        continue;
      }
      const Row& row = rows[first + r];
      for (std::size_t e = 0; e < row.echo_count() && source[r] == none; ++e) {
        const std::size_t* found = sending.find(row.echo_msg_id(e));
        if (found == nullptr || taken[*found]) continue;
        source[r] = *found;
        taken[*found] = true;
      }
    }

    std::vector<ScreenEntry>& after = scratch.after;
    after.clear();
    for (std::size_t r = 0; r < new_rows_after; ++r) {
      const Row& row = rows[first + r];
      const ScreenEntry* was = source[r] == none ? nullptr : before[source[r]];
      const std::string_view echoes = own_echo(view, row);
      after.push_back(
          row_entry(was != nullptr ? was->item.id : new_row_id(first + r, next_id), row, echoes));
    }

    // The sends: those on the screen before, in their places, then the new ones.
    auto& waiting = scratch.waiting;
    waiting.clear();
    for (const PendingSend& send : pending) waiting.emplace(send.msg_id, &send);
    for (std::size_t i = old_rows_after; i < before.size(); ++i) {
      if (taken[i]) continue;  // its id went to the row of its echo
      const ScreenEntry& was = *before[i];
      const PendingSend** found = waiting.find(was.item.msg_id);
      if (found != nullptr && *found != nullptr) {
        const PendingSend& send = **found;
        if (was.item.kind == Kind::Sending && was.item.text == send.text &&
            was.item.from_earlier_run == send.from_earlier_run) {
          after.push_back(was);
        } else {
          auto held =
              std::make_shared<const HeldText>(HeldText{.text = send.text, .msg_id = send.msg_id});
          after.push_back(
              entry_of(was.item.id, Kind::Sending, std::move(held), send.from_earlier_run));
        }
        *found = nullptr;  // shown
        continue;
      }
      const bool failed_now = was.item.kind == Kind::Sending && was.item.msg_id == call.failed;
      const bool failed_kept = was.item.kind == Kind::Failed && was.item.msg_id != call.dismissed &&
                               was.item.msg_id != call.sent;
      if (failed_now || failed_kept) {
        after.push_back(entry_of(was.item.id, Kind::Failed, was.held, false));
      }
    }
    for (const PendingSend& send : pending) {
      const PendingSend** found = waiting.find(send.msg_id);
      if (found == nullptr || *found == nullptr) continue;
      auto held =
          std::make_shared<const HeldText>(HeldText{.text = send.text, .msg_id = send.msg_id});
      after.push_back(entry_of(new_send_id(send.msg_id, next_id), Kind::Sending, std::move(held),
                               send.from_earlier_run));
    }

    const bool same =
        after.size() == before.size() &&
        std::ranges::equal(after, before, [](const ScreenEntry& a, const ScreenEntry* b) {
          return a.item.id == b->item.id && same_content(a, *b);
        });
    if (same) {
      after.clear();
      return next;
    }
    compare(scratch, first, next);
    next.screen = ScreenAccess::make(old, first, std::span<ScreenEntry>(after));
    after.clear();  // holds texts: not kept past the call
    next.rows = rows.size();
    next.next_id = next_id;
    return next;
  } catch (const std::bad_alloc&) {
    scratch_.after.clear();
    throw;
  }
}

}  // namespace link_session::detail
