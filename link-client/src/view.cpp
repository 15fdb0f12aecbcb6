// DigestView: applying deltas and snapshots, and reading the rows, cursor, seqs and version.
//
// Each apply operation reads and checks its whole document before it touches the view, so
// an error or a GapResync leaves rows and version exactly as they were.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "boundary.hpp"
#include "delta_reader.hpp"
#include "json_reader.hpp"
#include "link_client/digest.hpp"
#include "merge.hpp"
#include "release.hpp"
#include "seq_walk.hpp"

namespace link_client::digest {

namespace {

constexpr std::string_view no_turns_array = "snapshot has no turns array";

// The snapshot's "turns" member when it is an array; null for any other document.
Json::array_t* turns_array(Json& document) {
  if (!document.is_object()) return nullptr;
  const auto turns = document.find("turns");
  if (turns == document.end()) return nullptr;
  return turns->get_ptr<Json::array_t*>();
}

// Only the JSON boolean true sets the flag; "true", 1 or null do not.
bool predates_window(const Json& document) {
  const auto flag = document.find("after_predates_window");
  if (flag == document.end()) return false;
  const auto* value = flag->get_ptr<const Json::boolean_t*>();
  return value != nullptr && *value;
}

}  // namespace

DigestView::DigestView() = default;

// Both apply operations allocate everything they need before the first change to the view,
// so running out of memory ends them as an error with the view as it was.
std::expected<DeltaOutcome, std::string> DigestView::apply_delta(std::string_view text) {
  return detail::guarded("bad delta: ", [&] { return apply_delta_text(text); });
}

std::expected<SnapshotOutcome, std::string> DigestView::apply_snapshot(std::string_view text) {
  return detail::guarded("bad snapshot: ", [&] { return apply_snapshot_text(text); });
}

std::expected<DeltaOutcome, std::string> DigestView::apply_delta_text(std::string_view text) {
  std::expected<Delta, std::string> delta = detail::read_delta_document(text);
  if (!delta) return std::unexpected("bad delta: " + delta.error());
  const detail::ReleasedOnExit release_rows(delta->turns);  // those not moved into the view
  if (delta->from > turns_.size()) return DeltaOutcome::GapResync;

  const auto kept = static_cast<std::size_t>(delta->from);
  // The one step that may fail (out of memory) comes before any change. The capacity at
  // least doubles when it grows, so a view grown by one-row deltas moves each row a bounded
  // number of times on average rather than once per delta.
  const std::size_t needed = kept + delta->turns.size();
  if (needed > turns_.capacity()) turns_.reserve(std::max(needed, 2 * turns_.capacity()));
  const auto first_dropped = turns_.begin() + static_cast<std::ptrdiff_t>(kept);
  std::for_each(first_dropped, turns_.end(), detail::release);
  turns_.erase(first_dropped, turns_.end());
  std::ranges::move(delta->turns, std::back_inserter(turns_));
  version_ = delta->version;
  return DeltaOutcome::Applied;
}

std::expected<SnapshotOutcome, std::string> DigestView::apply_snapshot_text(std::string_view text) {
  std::expected<Json, std::string> document = detail::parse_json(text);
  if (!document) return std::unexpected("bad snapshot: " + document.error());
  // The rest of the document goes once its rows have moved out, freed without allocating.
  const detail::ReleasedOnExit release_document(*document);
  Json::array_t* incoming = turns_array(*document);
  if (incoming == nullptr) return std::unexpected(std::string(no_turns_array));

  if (predates_window(*document) || turns_.empty()) {
    std::ranges::for_each(turns_, detail::release);
    turns_ = std::move(*incoming);
    return SnapshotOutcome::Replaced;
  }
  detail::merge_rows(turns_, std::move(*incoming));
  return SnapshotOutcome::Merged;
}

std::span<const Json> DigestView::turns() const { return turns_; }

std::optional<Seq> DigestView::cursor() const {
  std::optional<Seq> highest;
  for (const Json& row : turns_) {
    detail::for_each_turn_seq(row, [&highest](Seq seq) {
      if (!highest || seq > *highest) highest = seq;
      return true;
    });
  }
  return highest;
}

std::vector<Seq> DigestView::seqs() const {
  std::vector<Seq> all;
  for (const Json& row : turns_) {
    detail::for_each_turn_seq(row, [&all](Seq seq) {
      all.push_back(seq);
      return true;
    });
  }
  return all;
}

std::uint64_t DigestView::version() const { return version_; }

}  // namespace link_client::digest
