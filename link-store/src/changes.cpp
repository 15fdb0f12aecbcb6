/*
 * Replays a change list on row counts alone, never looking at a row's contents. Two numbers pass
 * from change to change: how many rows there are by now, and how many at the front already stand
 * as in the view. The first change that breaks a rule ends the walk with its reason.
 */
#include "changes.hpp"

namespace link_store::detail {

using link_client::digest::RowChange;

std::optional<std::string> change_misfit(const link_client::digest::RowChanges& changes,
                                         std::size_t saved_rows, std::size_t view_rows) {
  std::size_t rows = saved_rows;  // the rows after the changes so far
  std::size_t settled = 0;        // rows before this one were taken from the view
  for (std::size_t n = 0; n < changes.size(); ++n) {
    const RowChange& change = changes[n];
    const std::string which = "change " + std::to_string(n) + " (index " +
                              std::to_string(change.index) + ", count " +
                              std::to_string(change.count) + ")";
    // Each range must lie within `limit` rows; written so that no sum can overflow.
    const auto within = [&change](std::size_t limit) {
      // With limit 5, index 4 and count 2, the test is 4 <= 3 and fails; checking count first
      // keeps the subtraction from wrapping below zero.
      return change.count <= limit && change.index <= limit - change.count;
    };
    if (change.kind == RowChange::Kind::Reset) {
      if (change.index != 0 || change.count != view_rows) {
        return which + ": a Reset must hold the view's " + std::to_string(view_rows) + " rows";
      }
      rows = view_rows;
      // From here only another Reset can pass, as every row of the view is settled.
      settled = view_rows;
      continue;
    }
    if (change.count == 0) return which + " is empty";
    if (change.index < settled) return which + " moves rows an earlier change settled";
    switch (change.kind) {
      case RowChange::Kind::Removed:
        if (!within(rows))
          return which + " removes past the last of " + std::to_string(rows) + " rows";
        // `settled` stays put: the rows that close the gap are still old ones, so the next change
        // may start at this same index.
        rows -= change.count;
        break;
      case RowChange::Kind::Inserted:
        if (change.index > rows || !within(view_rows)) {
          return which + " inserts outside the rows";
        }
        rows += change.count;
        settled = change.index + change.count;
        break;
      case RowChange::Kind::Changed:
        if (!within(rows) || !within(view_rows)) return which + " changes rows that do not exist";
        settled = change.index + change.count;
        break;
      case RowChange::Kind::Reset: break;
    }
  }
  if (rows != view_rows) {
    return "the changes leave " + std::to_string(rows) + " of the " + std::to_string(saved_rows) +
           " saved rows, the view holds " + std::to_string(view_rows);
  }
  return std::nullopt;
}

}  // namespace link_store::detail
