// Merging and splicing rows through their index: keys find held rows by a walk of the held
// and incoming keys side by side (or, when either list is out of order, through a hash table
// built for the call), texts are compared byte for byte, and only the rows that change are
// built.
#include "merge.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "row_access.hpp"

namespace link_client::digest::detail {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// The key of an indexed row, by the rule Row::key() follows.
std::optional<RowKey> key_of(const DocumentIndex& document, const IndexedRow& row) {
  if (row.seq_count == 0) return std::nullopt;
  return RowKey{.kind = row.has_input_seq ? RowKey::Kind::InputSeq : RowKey::Kind::FirstSeq,
                .value = document.seqs[row.seq_begin]};
}

// Every row a view holds is built here, with a new identity from the view's history.
Row make_row(const DocumentIndex& document, const IndexedRow& row) {
  const std::uint64_t identity = document.history != nullptr ? document.history->new_row_id() : 0;
  return RowAccess::make(document.text_of(row), document.seqs_of(row), row.has_input_seq,
                         document.echo_ids_of(row), identity);
}

// Sequence numbers are spread well enough by the standard library's hash of an integer.
struct KeyHash {
  std::size_t operator()(const RowKey& key) const noexcept {
    return std::hash<Seq>{}(key.value) ^ static_cast<std::size_t>(key.kind);
  }
};

// Appends changes to a change list, joining a change to the one before it when both are of
// one kind and adjoin.
class ChangeLog {
 public:
  explicit ChangeLog(RowChanges* changes) : changes_(changes) {}

  void add(RowChange::Kind kind, std::size_t index, std::size_t count = 1) {
    if (changes_ == nullptr || count == 0) return;
    if (!changes_->empty()) {
      RowChange& last = changes_->back();
      const bool adjoins =
          kind == RowChange::Kind::Removed ? last.index == index : last.index + last.count == index;
      if (last.kind == kind && adjoins) {
        last.count += count;
        return;
      }
    }
    changes_->push_back({.kind = kind, .index = index, .count = count});
  }

 private:
  RowChanges* changes_;
};

// Keys in the order a transcript gives them: by value, then by kind.
bool before(const RowKey& a, const RowKey& b) {
  return a.value < b.value || (a.value == b.value && a.kind < b.kind);
}

// Which of the rows a splice pairs with incoming rows it replaces: in place for the few rows
// a delta usually pairs, so that the usual delta allocates nothing for them.
class PairedFlags {
 public:
  explicit PairedFlags(std::size_t count) {
    if (count > in_place_count) many_ = std::make_unique<bool[]>(count);
  }
  void set(std::size_t k) { flags()[k] = true; }
  bool operator[](std::size_t k) const { return many_ ? many_[k] : in_place_[k]; }

 private:
  bool* flags() { return many_ ? many_.get() : in_place_.data(); }

  static constexpr std::size_t in_place_count = 16;
  std::array<bool, in_place_count> in_place_{};
  std::unique_ptr<bool[]> many_;  // value-initialized: all false
};

}  // namespace

void RowBuilder::row_indexed(const DocumentIndex& index, std::size_t row) {
  rows.push_back(make_row(index, index.rows[row]));
}

// The plan of a merge: which held rows stay (kept, at positions 0..kept), and which incoming
// row ends up at each position of the merged list (positions from `kept` on are appended
// rows), and whether its text is that of the held row it takes the place of.
//
// A gateway's keys grow from row to row, so the plan first walks the held and the incoming
// keys side by side, as two sorted lists: in order, without hashing and without a table. Only
// when either list turns out not to be strictly increasing does it build a hash table of the
// keys seen so far and go on through that.
class MergePlan {
 public:
  explicit MergePlan(const std::vector<Row>& held);
  void add(const DocumentIndex& index, std::size_t row);
  std::size_t apply(std::vector<Row>& held, const DocumentIndex& incoming, RowChanges* changes,
                    UndoRecord* undo);

 private:
  struct KeyPosition {
    RowKey key;
    std::size_t position = none;
  };

  // The position of the first row with `key`, or `next` after recording it there.
  std::size_t position_of(const RowKey& key, std::size_t next);
  void start_table();
  // Kept rows are those with a key.
  [[nodiscard]] RowKey kept_key(std::size_t position) const {
    return held_[kept_rows_[position]].key().value_or(RowKey{});
  }

  const std::vector<Row>& held_;
  std::vector<std::size_t> kept_rows_;  // the held index of each kept position
  std::size_t tail_start_ = 0;          // the held rows from here on are all dropped
  // While both lists are in order: the first kept position whose key may come next, the last
  // incoming key and the positions given to new keys.
  bool in_order_ = true;
  std::size_t cursor_ = 0;
  std::optional<RowKey> last_key_;
  std::vector<KeyPosition> appended_keys_;
  // Afterwards: the first position of each key.
  std::unordered_map<RowKey, std::size_t, KeyHash> positions_;
  std::vector<std::size_t> source_;  // per position: the incoming row that ends up there
  std::vector<bool> same_;           // per position: its text is that of the row there now
};

MergePlan::MergePlan(const std::vector<Row>& held) : held_(held) {
  kept_rows_.reserve(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].key()) kept_rows_.push_back(i);
  }
  tail_start_ = kept_rows_.empty() ? 0 : kept_rows_.back() + 1;
  for (std::size_t p = 1; p < kept_rows_.size() && in_order_; ++p) {
    in_order_ = before(kept_key(p - 1), kept_key(p));
  }
  if (!in_order_) start_table();
  source_.assign(kept_rows_.size(), none);
  same_.assign(kept_rows_.size(), false);
}

void MergePlan::start_table() {
  in_order_ = false;
  positions_.reserve(kept_rows_.size() + appended_keys_.size());
  for (std::size_t p = 0; p < kept_rows_.size(); ++p) positions_.try_emplace(kept_key(p), p);
  for (const KeyPosition& appended : appended_keys_) {
    positions_.try_emplace(appended.key, appended.position);
  }
  appended_keys_.clear();
}

std::size_t MergePlan::position_of(const RowKey& key, std::size_t next) {
  if (in_order_ && last_key_ && !before(*last_key_, key)) start_table();
  if (!in_order_) return positions_.try_emplace(key, next).first->second;
  // Both lists are strictly increasing so far: the key is held at most once, at or after the
  // cursor, and no incoming row after this one has it.
  last_key_ = key;
  const std::size_t kept = kept_rows_.size();
  while (cursor_ < kept && before(kept_key(cursor_), key)) ++cursor_;
  if (cursor_ < kept && kept_key(cursor_) == key) return cursor_;
  appended_keys_.push_back({key, next});
  return next;
}

void MergePlan::add(const DocumentIndex& index, std::size_t row) {
  const IndexedRow& indexed = index.rows[row];
  const std::optional<RowKey> key = key_of(index, indexed);
  const std::size_t next = source_.size();
  const std::size_t position = key ? position_of(*key, next) : next;
  if (position == next) {
    source_.push_back(none);
    same_.push_back(false);
  }
  source_[position] = row;
  // The held row that stands at this position unless the incoming row takes its place.
  const std::size_t kept = kept_rows_.size();
  std::size_t held_row = none;
  if (position < kept) {
    held_row = kept_rows_[position];
  } else if (position - kept < held_.size() - tail_start_) {
    held_row = tail_start_ + position - kept;
  }
  same_[position] = held_row != none && held_[held_row].text() == index.text_of(indexed);
}

std::size_t MergePlan::apply(std::vector<Row>& held, const DocumentIndex& incoming,
                             RowChanges* changes, UndoRecord* undo) {
  const std::size_t kept = kept_rows_.size();
  const std::size_t merged_size = source_.size();
  const std::size_t tail = held.size() - tail_start_;
  const std::size_t appended = merged_size - kept;
  std::vector<Row> fresh;  // built rows, in position order
  for (std::size_t p = 0; p < merged_size; ++p) {
    if (same_[p]) source_[p] = none;
    if (source_[p] != none) fresh.push_back(make_row(incoming, incoming.rows[source_[p]]));
  }
  std::vector<Row> merged;
  merged.reserve(merged_size);
  if (undo != nullptr) undo->positions.assign(merged_size, no_position);

  // Say what changes, walking the old list: dropped rows before the tail, kept rows, then
  // the tail against the appended rows. `at` is the index in the list as it stands.
  ChangeLog log(changes);
  std::size_t at = 0;
  for (std::size_t i = 0, p = 0; i < tail_start_; ++i) {
    if (p < kept && kept_rows_[p] == i) {
      if (source_[p] != none) log.add(RowChange::Kind::Changed, at);
      ++p;
      ++at;
    } else {
      log.add(RowChange::Kind::Removed, at);
    }
  }
  const std::size_t paired = std::min(tail, appended);
  for (std::size_t k = 0; k < paired; ++k, ++at) {
    if (source_[kept + k] != none) log.add(RowChange::Kind::Changed, at);
  }
  if (tail > appended) log.add(RowChange::Kind::Removed, at, tail - appended);
  if (appended > tail) log.add(RowChange::Kind::Inserted, at, appended - tail);

  // Carry the plan out: rows move without throwing and the room is in place. The first
  // position that does not hold the row it held before is where the list changed.
  std::size_t first_changed = merged_size;
  std::size_t next_fresh = 0;
  for (std::size_t p = 0; p < merged_size; ++p) {
    if (source_[p] != none) {
      merged.push_back(std::move(fresh[next_fresh++]));
      first_changed = std::min(first_changed, p);
    } else {
      const std::size_t from = p < kept ? kept_rows_[p] : tail_start_ + p - kept;
      merged.push_back(std::move(held[from]));
      if (undo != nullptr) undo->positions[p] = from;
      if (from != p) first_changed = std::min(first_changed, p);
    }
  }
  held.swap(merged);  // the dropped rows go with `merged`
  if (undo != nullptr) {
    undo->kind = UndoRecord::Kind::Merge;
    undo->from = first_changed;
    undo->rows = std::move(merged);
  }
  return first_changed;
}

std::size_t merge_rows(std::vector<Row>& held, const DocumentIndex& incoming, RowChanges* changes,
                       UndoRecord* undo) {
  MergePlan plan(held);
  for (std::size_t row = 0; row < incoming.rows.size(); ++row) plan.add(incoming, row);
  return plan.apply(held, incoming, changes, undo);
}

void splice_rows(std::vector<Row>& held, std::size_t from, const DocumentIndex& incoming,
                 RowChanges* changes, UndoRecord* undo) {
  const std::size_t old_tail = held.size() - from;
  const std::size_t new_tail = incoming.rows.size();
  const std::size_t paired = std::min(old_tail, new_tail);
  // Room for every row built, and, kept for taking the splice back, for the rows it replaces
  // and erases too, which end up in `fresh` as well.
  std::vector<Row> fresh;
  fresh.reserve(undo != nullptr ? new_tail + old_tail - paired : new_tail);
  PairedFlags replaced(paired);
  for (std::size_t k = 0; k < new_tail; ++k) {
    const IndexedRow& row = incoming.rows[k];
    if (k < paired && held[from + k].text() == incoming.text_of(row)) continue;
    if (k < paired) replaced.set(k);
    fresh.push_back(make_row(incoming, row));
  }
  const std::size_t size = from + new_tail;
  if (size > held.capacity()) {
    // At least doubling: a view grown by one-row deltas moves each row a bounded number of
    // times on average rather than once per delta.
    held.reserve(std::max(size, 2 * held.capacity()));
  }
  if (undo != nullptr) undo->positions.reserve(paired);

  ChangeLog log(changes);
  for (std::size_t k = 0; k < paired; ++k) {
    if (replaced[k]) log.add(RowChange::Kind::Changed, from + k);
  }
  if (old_tail > new_tail) log.add(RowChange::Kind::Removed, from + paired, old_tail - paired);
  if (new_tail > old_tail) log.add(RowChange::Kind::Inserted, from + paired, new_tail - paired);

  std::size_t next_fresh = 0;
  for (std::size_t k = 0; k < paired; ++k) {
    if (!replaced[k]) continue;
    if (undo != nullptr) {
      undo->positions.push_back(k);                    // in the room reserved
      std::swap(held[from + k], fresh[next_fresh++]);  // the replaced row stays in `fresh`
    } else {
      held[from + k] = std::move(fresh[next_fresh++]);
    }
  }
  for (; next_fresh < fresh.size(); ++next_fresh) held.push_back(std::move(fresh[next_fresh]));
  if (undo != nullptr) {
    undo->from = from;
    undo->paired = paired;
    undo->erased = fresh.size();
    for (std::size_t k = from + paired; k < from + old_tail; ++k) {
      fresh.push_back(std::move(held[k]));  // in the room reserved
    }
    undo->rows = std::move(fresh);
  }
  held.erase(held.begin() + static_cast<std::ptrdiff_t>(from + paired),
             held.begin() + static_cast<std::ptrdiff_t>(from + old_tail));
}

}  // namespace link_client::digest::detail
