/*
 * Rebuilds a list's row texts by applying a change list step by step, and stops at the first
 * change that breaks the rules. Inserted and changed texts come from a copy of the view's final
 * rows, so changes must run front to back, each index already being a final position. On a fault,
 * `shown` keeps the changes applied so far.
 */
#include "test_support/change_replay.hpp"

#include <cstddef>

namespace test_support {

using link_client::digest::DigestView;
using link_client::digest::Row;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;

std::vector<std::string> texts_of(const DigestView& view) {
  std::vector<std::string> texts;
  for (const Row& row : view.turns()) texts.emplace_back(row.text());
  return texts;
}

std::optional<std::string> replay(const RowChanges& changes, std::vector<std::string>& shown,
                                  const DigestView& view) {
  const std::vector<std::string> after = texts_of(view);
  std::size_t settled = 0;  // rows before this one were inserted or changed by earlier changes
  for (std::size_t n = 0; n < changes.size(); ++n) {
    const RowChange& change = changes[n];
    const std::string which = "change " + std::to_string(n) + " (index " +
                              std::to_string(change.index) + ", count " +
                              std::to_string(change.count) + ")";
    // A Reset may have count 0: the view can have ended up with no rows.
    if (change.count == 0 && change.kind != RowChange::Kind::Reset) return which + " is empty";
    // After an insert at index 2 of 3 rows, settled is 5: a change at 4 is refused, one at 5
    // accepted.
    if (change.index < settled) return which + ": moves rows an earlier change settled";
    const auto at = static_cast<std::ptrdiff_t>(change.index);
    const auto end = static_cast<std::ptrdiff_t>(change.index + change.count);
    switch (change.kind) {
      case RowChange::Kind::Reset:
        if (change.index != 0 || change.count != after.size()) return which + ": a bad Reset";
        shown = after;
        break;
      case RowChange::Kind::Removed:
        if (change.index + change.count > shown.size()) return which + ": removes past the end";
        // `settled` stays put: the following rows slide down to this index, where the next change
        // may start.
        shown.erase(shown.begin() + at, shown.begin() + end);
        break;
      case RowChange::Kind::Inserted:
        if (change.index > shown.size() || change.index + change.count > after.size()) {
          return which + ": inserts out of range";
        }
        shown.insert(shown.begin() + at, after.begin() + at, after.begin() + end);
        settled = change.index + change.count;
        break;
      case RowChange::Kind::Changed:
        if (change.index + change.count > shown.size() ||
            change.index + change.count > after.size()) {
          return which + ": changes out of range";
        }
        for (std::size_t i = change.index; i < change.index + change.count; ++i) {
          if (shown[i] == after[i])
            return which + ": reports row " + std::to_string(i) + ", whose text did not change";
          shown[i] = after[i];
        }
        settled = change.index + change.count;
        break;
    }
  }
  // Catches what the checks on single changes cannot, such as a row that differs but was never
  // reported.
  if (shown != after) return std::string("the replayed rows differ from the view's");
  return std::nullopt;
}

}  // namespace test_support
