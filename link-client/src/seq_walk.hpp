// seq_walk.hpp: visiting a row's sequence numbers without building a list.
//
// Walks the numbers in the order turn_seqs lists them (the row's input_seq, then the seq of
// each entry in entry order) and hands each to a visitor, so that the cursor and the merge
// read rows without allocating. The visitor returns false to stop the walk early.
#pragma once

#include <optional>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

template <class Visit>
void for_each_turn_seq(const Json& row, Visit&& visit) {
  if (!row.is_object()) return;
  if (const std::optional<Seq> own = input_seq(row); own && !visit(*own)) return;
  const auto entries = row.find("entries");
  if (entries == row.end() || !entries->is_array()) return;
  for (const Json& entry : *entries) {
    if (const std::optional<Seq> seq = entry_seq(entry); seq && !visit(*seq)) return;
  }
}

// The first number turn_seqs would list for the row; absent when it carries none.
[[nodiscard]] inline std::optional<Seq> first_turn_seq(const Json& row) {
  std::optional<Seq> first;
  for_each_turn_seq(row, [&first](Seq seq) {
    first = seq;
    return false;
  });
  return first;
}

}  // namespace link_client::digest::detail
