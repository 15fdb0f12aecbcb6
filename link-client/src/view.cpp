// DigestView: applying deltas and snapshots, and reading the rows, cursor, seqs and version.
//
// Each apply operation checks and indexes its whole document in one pass and builds every
// row it will hold before it touches the view, so an error or a GapResync leaves rows and
// version exactly as they were. Only a text that the pass refuses is read again, by the
// reader, for the message that says what is wrong with it. Once the rows are in, the view
// looks for drift (see inconsistency) from the first row the apply may have changed, which
// cannot fail.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "boundary.hpp"
#include "consistency.hpp"
#include "delta_reader.hpp"
#include "document_index.hpp"
#include "json/json_reader.hpp"
#include "link_client/digest.hpp"
#include "merge.hpp"
#include "row_access.hpp"
#include "undo_log.hpp"
#include "view_state.hpp"

namespace link_client::digest {

namespace {

constexpr std::string_view no_turns_array = "snapshot has no turns array";

// The error for a text the indexing pass refused: `prefix` and the reader's message. The two
// take the same texts; should they ever disagree, the apply still fails rather than guess.
Error reader_fault(std::string_view prefix, std::expected<void, std::string> reader_verdict) {
  if (!reader_verdict) {
    return detail::bad_document(std::string(prefix) + std::move(reader_verdict).error());
  }
  return {.code = ErrorCode::Internal,
          .message = std::string(prefix) +
                     "internal error: the document was refused but its fault was not found"};
}

std::expected<void, std::string> read_snapshot_for_fault(std::string_view text) {
  std::expected<Json, std::string> document = detail::parse_json(text);
  if (!document) return std::unexpected(std::move(document).error());
  return {};
}

std::expected<void, std::string> read_delta_for_fault(std::string_view text) {
  std::expected<Delta, std::string> delta = detail::read_delta_document(text);
  if (!delta) return std::unexpected(std::move(delta).error());
  return {};
}

// The rows of `held` whose text a row of `built` at the same place has, counted from the
// top or from the end, moved into `built` in its stead: a replace by the same rows then keeps
// their identities (Row::identity), and a copy kept elsewhere sees only the rows that changed.
// A row's text is all it holds (its sequence numbers and echoes are read from it), so the two
// are the same row. Time: the bytes of the rows compared; nothing is allocated.
void keep_unchanged_rows(std::vector<Row>& held, std::vector<Row>& built) noexcept {
  const std::size_t common = std::min(held.size(), built.size());
  const bool same_count = held.size() == built.size();
  // With as many rows, place by place; else the same rows at the top, and the rest by their
  // place from the end (rows inserted or removed in between).
  std::size_t top = 0;
  for (; top < common; ++top) {
    if (held[top].text() == built[top].text()) {
      std::swap(held[top], built[top]);
    } else if (!same_count) {
      break;
    }
  }
  for (std::size_t back = 1; back <= common - top; ++back) {
    Row& from = held[held.size() - back];
    Row& to = built[built.size() - back];
    if (from.text() == to.text()) std::swap(from, to);
  }
}

}  // namespace

std::expected<DeltaOutcome, Error> DigestView::apply_delta(std::string_view text) {
  return detail::guarded("bad delta: ", [&] { return apply_delta_text(text, nullptr); });
}

std::expected<SnapshotOutcome, Error> DigestView::apply_snapshot(std::string_view text) {
  return detail::guarded("bad snapshot: ",
                         [&] { return apply_snapshot_text(text, SnapshotMode::ByFlag, nullptr); });
}

std::expected<SnapshotOutcome, Error> DigestView::replace_with_snapshot(std::string_view text) {
  return detail::guarded("bad snapshot: ",
                         [&] { return apply_snapshot_text(text, SnapshotMode::Replace, nullptr); });
}

std::expected<DeltaOutcome, Error> DigestView::apply_delta(std::string_view text,
                                                           RowChanges& changes) {
  changes.clear();
  auto outcome = detail::guarded("bad delta: ", [&] { return apply_delta_text(text, &changes); });
  if (!outcome || *outcome != DeltaOutcome::Applied) changes.clear();
  return outcome;
}

std::expected<SnapshotOutcome, Error> DigestView::apply_snapshot(std::string_view text,
                                                                 RowChanges& changes) {
  changes.clear();
  auto outcome = detail::guarded(
      "bad snapshot: ", [&] { return apply_snapshot_text(text, SnapshotMode::ByFlag, &changes); });
  if (!outcome) changes.clear();
  return outcome;
}

std::expected<SnapshotOutcome, Error> DigestView::replace_with_snapshot(std::string_view text,
                                                                        RowChanges& changes) {
  changes.clear();
  auto outcome = detail::guarded(
      "bad snapshot: ", [&] { return apply_snapshot_text(text, SnapshotMode::Replace, &changes); });
  if (!outcome) changes.clear();
  return outcome;
}

std::expected<DeltaOutcome, Error> DigestView::apply_delta_text(std::string_view text,
                                                                RowChanges* changes) {
  detail::ViewState& state = changing_state();
  detail::DeltaIndex delta;
  delta.history = &state.history;
  if (!detail::index_delta(text, delta)) {
    return std::unexpected(reader_fault("bad delta: ", read_delta_for_fault(text)));
  }
  if (delta.from > rows_.size()) return DeltaOutcome::GapResync;
  const std::size_t from = static_cast<std::size_t>(delta.from);
  state.held_echoes.make_room(rows_, delta.echo_ids.size());
  detail::UndoRecord* record = change_record();
  if (record != nullptr) {
    record->kind = detail::UndoRecord::Kind::Splice;
    record->version = version_;
    record->fault = state.fault;
  }
  detail::splice_rows(rows_, from, delta, changes, record);
  kept_change();
  state.history.rows_changed(from);
  state.held_echoes.rows_changed(rows_, from);
  detail::RowAccess::keep_cursor_from(rows_, from);
  // The splice leaves the kept fault as it was: the walk starts from it or from `from`.
  if constexpr (detail::track_drift) {
    state.fault = detail::first_fault(rows_, detail::recheck_start(state.fault, from));
  }
  version_ = delta.version;
  return DeltaOutcome::Applied;
}

std::expected<SnapshotOutcome, Error> DigestView::apply_snapshot_text(std::string_view text,
                                                                      SnapshotMode mode,
                                                                      RowChanges* changes) {
  // An empty view is replaced whatever the flag says, and so is every view on a repair: build
  // its rows while they are read.
  detail::ViewState& state = changing_state();
  detail::SnapshotIndex snapshot;
  snapshot.history = &state.history;
  detail::RowBuilder builder;
  const bool replacing = mode == SnapshotMode::Replace || rows_.empty();
  // A resync usually brings about the rows held: room for them up front saves growing the
  // index on the way.
  snapshot.rows.reserve(rows_.size() + 1);
  snapshot.seqs.reserve(4 * rows_.size());
  if (!detail::index_snapshot(text, snapshot, detail::StringScan::words,
                              replacing ? &builder : nullptr)) {
    return std::unexpected(reader_fault("bad snapshot: ", read_snapshot_for_fault(text)));
  }
  if (!snapshot.has_turns)
    return std::unexpected(detail::bad_document(std::string(no_turns_array)));

  state.held_echoes.make_room(rows_, snapshot.echo_ids.size());
  detail::UndoRecord* record = change_record();
  if (record != nullptr) record->fault = state.fault;
  if (snapshot.predates_window || replacing) {
    if (!replacing) {
      for (std::size_t row = 0; row < snapshot.rows.size(); ++row) {
        builder.row_indexed(snapshot, row);
      }
    }
    std::vector<Row>& rows = builder.rows;
    if (changes != nullptr) {
      changes->push_back({.kind = RowChange::Kind::Reset, .index = 0, .count = rows.size()});
    }
    keep_unchanged_rows(rows_, rows);
    rows_.swap(rows);
    if (record != nullptr) {
      record->kind = detail::UndoRecord::Kind::Rows;
      record->rows = std::move(rows);  // the rows before
      kept_change();
    }
    state.history.rows_changed(0);
    state.held_echoes.rows_changed(rows_, 0);
    detail::RowAccess::keep_cursor_from(rows_, 0);
    if constexpr (detail::track_drift) state.fault = detail::first_fault(rows_, 0);
    return SnapshotOutcome::Replaced;
  }
  const std::size_t first_changed = detail::merge_rows(rows_, snapshot, changes, record);
  kept_change();
  state.history.rows_changed(first_changed);
  state.held_echoes.rows_changed(rows_, first_changed);
  detail::RowAccess::keep_cursor_from(rows_, first_changed);
  if constexpr (detail::track_drift) {
    state.fault = detail::first_fault(rows_, detail::recheck_start(state.fault, first_changed));
  }
  return SnapshotOutcome::Merged;
}

std::span<const Row> DigestView::turns() const { return rows_; }

std::optional<Seq> DigestView::cursor() const { return detail::RowAccess::cursor(rows_); }

std::vector<Seq> DigestView::seqs() const {
  std::size_t count = 0;
  for (const Row& row : rows_) count += row.seqs().size();
  std::vector<Seq> all;
  all.reserve(count);
  for (const Row& row : rows_) all.insert(all.end(), row.seqs().begin(), row.seqs().end());
  return all;
}

std::uint64_t DigestView::version() const { return version_; }

}  // namespace link_client::digest
