#include "test_support/drift.hpp"

#include <unordered_map>
#include <utility>

#include "test_support/rows.hpp"

namespace test_support {

using link_client::digest::RowKey;

namespace {

using test_support::snapshot;

std::string describe(const RowKey& key) {
  return (key.kind == RowKey::Kind::InputSeq ? "input_seq " : "first sequence number ") +
         std::to_string(key.value);
}

}  // namespace

std::optional<Seq> reference_cursor(std::span<const Row> rows) {
  std::optional<Seq> highest;
  for (const Row& row : rows) {
    for (const Seq seq : row.seqs()) {
      if (!highest || seq > *highest) highest = seq;
    }
  }
  return highest;
}

std::optional<std::string> reference_inconsistency(std::span<const Row> rows) {
  std::unordered_map<RowKey, std::size_t> first_row_of_key;
  std::optional<Seq> previous;
  std::size_t previous_row = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::optional<RowKey> key = row.key();
    if (!key) {
      if (i + 1 == rows.size()) continue;
      return "row " + std::to_string(i) + " has no sequence number but is not the last row";
    }
    if (const auto [first, added] = first_row_of_key.try_emplace(*key, i); !added) {
      return "rows " + std::to_string(first->second) + " and " + std::to_string(i) +
             " have the same key (" + describe(*key) + ")";
    }
    for (const Seq seq : row.seqs()) {
      if (previous && seq <= *previous) {
        return "row " + std::to_string(i) + ": sequence number " + std::to_string(seq) +
               " does not increase on " + std::to_string(*previous) +
               (previous_row == i ? " before it in the same row"
                                  : " of row " + std::to_string(previous_row));
      }
      previous = seq;
      previous_row = i;
    }
  }
  return std::nullopt;
}

DriftingGateway::DriftingGateway(std::function<std::uint64_t(std::uint64_t)> choose)
    : choose_(std::move(choose)) {}

Document DriftingGateway::next_document() {
  switch (choose_(16)) {
    case 0: {  // a delta lost: the change after it still comes, from its own position
      change();
      return {.text = delta_from(change())};
    }
    case 1: {  // a row of the transcript sent again after the others
      const std::size_t from = change();
      if (rows_.empty()) return {.text = delta_from(from)};
      return {.text = delta_from(from, {rows_[choose_(rows_.size())]})};
    }
    case 2:  // a row numbered below what came before, or any odd row
      return {.text = delta_from(change(), {odd_row()})};
    case 3:  // an open turn with more rows after it
      return {.text = delta_from(change(), {open_turn("stray"), closed_turn(next_++, {})})};
    case 4: {  // a delta from a position of the gateway's choosing, maybe past the client's
      change();
      return {.text = delta_from(choose_(rows_.size() + 3))};
    }
    case 5: {  // a snapshot with rows missing, to be merged
      std::vector<Json> some;
      for (const Json& row : rows_) {
        if (choose_(3) != 0) some.push_back(row);
      }
      return {.kind = Document::Kind::Snapshot, .text = snapshot(some, false)};
    }
    case 6:  // a resync, flagged or not
      return {.kind = Document::Kind::Snapshot, .text = snapshot(rows_, choose_(3) == 0)};
    case 7:  // the client's repair
      return {.kind = Document::Kind::Replacement, .text = snapshot(rows_, false)};
    default: {
      std::size_t from = change();
      // Now and then the gateway sends more than it must, from an earlier row.
      if (from > 0 && choose_(3) == 0) from = choose_(from + 1);
      return {.text = delta_from(from)};
    }
  }
}

std::size_t DriftingGateway::change() {
  std::size_t from = rows_.size();
  switch (choose_(5)) {
    case 0:  // the open turn grows
      if (open_) {
        rows_.back() = open_turn("grown-" + std::to_string(++serial_));
        return rows_.size() - 1;
      }
      [[fallthrough]];
    case 1:  // a new open turn
      close_open_turn(from);
      rows_.push_back(open_turn("open-" + std::to_string(++serial_)));
      open_ = true;
      return from;
    case 2:  // a closed turn with a null input
      close_open_turn(from);
      rows_.push_back(null_input_turn(next_++));
      return from;
    default:  // the open turn closes, or a closed turn is added
      close_open_turn(from);
      add_closed_turn();
      return from;
  }
}

void DriftingGateway::close_open_turn(std::size_t& from) {
  if (!open_) return;
  rows_.pop_back();
  from = rows_.size();
  open_ = false;
  add_closed_turn();
}

void DriftingGateway::add_closed_turn() {
  const Seq input = next_++;
  Json entries = Json::array();
  for (std::uint64_t n = choose_(3); n > 0; --n) entries.push_back(agent_entry(next_++));
  rows_.push_back(Json::object({{"input", "in"}, {"input_seq", input}, {"entries", entries}}));
}

Json DriftingGateway::odd_row() {
  const Seq low = choose_(next_ + 1);
  switch (choose_(6)) {
    case 0: return closed_turn(low, {});
    case 1: return null_input_turn(low);
    case 2: return closed_turn(next_ + 1, {low});  // numbers out of order within the row
    case 3: return closed_turn(low, {low + 1, low + 1});
    case 4: return Json::object({{"input", nullptr}, {"entries", Json::array({agent_entry(low)})}});
    default: return Json(low);  // not a turn at all
  }
}

std::string DriftingGateway::delta_from(std::size_t from, std::vector<Json> extra) {
  Json turns = Json::array();
  for (std::size_t i = from; i < rows_.size(); ++i) turns.push_back(rows_[i]);
  // The extra rows go in among the others, at a place of the gateway's choosing.
  for (Json& row : extra) {
    turns.insert(turns.begin() + static_cast<long>(choose_(turns.size() + 1)), std::move(row));
  }
  return Json::object({{"version", ++version_}, {"from", from}, {"turns", std::move(turns)}})
      .dump();
}

}  // namespace test_support
