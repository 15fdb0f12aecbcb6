// DigestView::inconsistency: what a well-behaved gateway never sends, looked for in the held
// rows' index from where an apply changed them, and said in words when asked.
#include "consistency.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "view_state.hpp"

namespace link_client::digest {

namespace detail {

namespace {

std::string describe(RowKey::Kind kind, Seq value) {
  return (kind == RowKey::Kind::InputSeq ? "input_seq " : "first sequence number ") +
         std::to_string(value);
}

// The first of rows[0..end) whose key equals `key`, given that those rows have no fault and
// each has sequence numbers: their keys, each its row's first sequence number, then increase
// strictly, so one binary search finds the only candidate.
std::optional<std::size_t> row_with_key(std::span<const Row> rows, std::size_t end,
                                        const RowKey& key) noexcept {
  const auto before = rows.first(end);
  const auto at = std::ranges::partition_point(before, [&](const Row& row) {
    const std::optional<RowKey> held = row.key();
    return held && held->value < key.value;
  });
  if (at == before.end() || at->key() != key) return std::nullopt;
  return static_cast<std::size_t>(at - before.begin());
}

}  // namespace

Fault first_fault(std::span<const Row> rows, std::size_t start) noexcept {
  // Row by row: a row without sequence numbers is the open turn, which only the last row may
  // be; a key seen before names a row held twice; every number must be above the one before
  // it, within the row and across rows.
  bool any_previous = start > 0;
  Seq previous = any_previous ? rows[start - 1].seqs().back() : 0;
  std::size_t previous_row = any_previous ? start - 1 : 0;
  for (std::size_t i = start; i < rows.size(); ++i) {
    const std::optional<RowKey> key = rows[i].key();
    if (!key) {
      if (i + 1 == rows.size()) break;
      return {.kind = Fault::Kind::KeylessNotLast, .row = i};
    }
    // A key above every number before it cannot be held already.
    if (any_previous && key->value <= previous) {
      if (const std::optional<std::size_t> first = row_with_key(rows, i, *key)) {
        return {.kind = Fault::Kind::SameKey,
                .row = i,
                .earlier_row = *first,
                .seq = key->value,
                .key_kind = key->kind};
      }
    }
    for (const Seq seq : rows[i].seqs()) {
      if (any_previous && seq <= previous) {
        return {.kind = Fault::Kind::NotIncreasing,
                .row = i,
                .earlier_row = previous_row,
                .seq = seq,
                .previous = previous};
      }
      any_previous = true;
      previous = seq;
      previous_row = i;
    }
  }
  return {};
}

}  // namespace detail

std::optional<std::string> DigestView::inconsistency() const {
  // The answer is kept by the applies; only its words are made here. Like every text the
  // view hands out, they can run out of memory (std::bad_alloc).
  if (state_ == nullptr) return std::nullopt;  // nothing applied yet
  const detail::Fault& fault = state_->fault;
  switch (fault.kind) {
    case detail::Fault::Kind::None: return std::nullopt;
    case detail::Fault::Kind::KeylessNotLast:
      return "row " + std::to_string(fault.row) + " has no sequence number but is not the last row";
    case detail::Fault::Kind::SameKey:
      return "rows " + std::to_string(fault.earlier_row) + " and " + std::to_string(fault.row) +
             " have the same key (" + detail::describe(fault.key_kind, fault.seq) + ")";
    case detail::Fault::Kind::NotIncreasing:
      return "row " + std::to_string(fault.row) + ": sequence number " + std::to_string(fault.seq) +
             " does not increase on " + std::to_string(fault.previous) +
             (fault.earlier_row == fault.row ? " before it in the same row"
                                             : " of row " + std::to_string(fault.earlier_row));
  }
  return std::nullopt;
}

}  // namespace link_client::digest
