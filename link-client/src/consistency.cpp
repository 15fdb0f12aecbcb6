// DigestView::inconsistency: what a well-behaved gateway never sends, looked for in the held
// rows' index.
#include <string>
#include <unordered_map>

#include "link_client/digest.hpp"

namespace link_client::digest {

namespace {

std::string describe(const RowKey& key) {
  return (key.kind == RowKey::Kind::InputSeq ? "input_seq " : "first sequence number ") +
         std::to_string(key.value);
}

}  // namespace

std::optional<std::string> DigestView::inconsistency() const {
  // Row by row: a row without sequence numbers is the open turn, which only the last row may
  // be; a key seen before names a row held twice; every number must be above the one before
  // it, within the row and across rows.
  std::unordered_map<RowKey, std::size_t> first_row_of_key;
  std::optional<Seq> previous;
  std::size_t previous_row = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    const std::optional<RowKey> key = row.key();
    if (!key) {
      if (i + 1 == rows_.size()) continue;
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

}  // namespace link_client::digest
