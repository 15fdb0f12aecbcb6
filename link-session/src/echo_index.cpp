/*
 * Keeps a count of echoes per msg-id beside a list of those echoes in row order. A change from
 * some row on pops the list's tail, lowering the counts, then reads the rows from there and
 * appends them again. The order of the list is what lets the popping stop at the first unchanged
 * row.
 */
#include "echo_index.hpp"

namespace link_session::detail {

using link_client::digest::Row;

void EchoIndex::rebuild(std::span<const Row> rows) {
  by_row_.clear();
  held_.clear();
  (void)rows_changed(rows, 0);
}

std::vector<std::string_view> EchoIndex::rows_changed(std::span<const Row> rows,
                                                      std::size_t first) {
  std::vector<std::string_view> read;
  while (!by_row_.empty() && by_row_.back().first >= first) {
    // Every entry of by_row_ is counted in held_.
    if (const auto held = held_.find(by_row_.back().second);
        held != held_.end() && --held->second == 0) {
      // A count of zero can't stay, since echoed() tests for presence and not for the number.
      held_.erase(held);
    }
    by_row_.pop_back();
  }
  for (std::size_t row = first; row < rows.size(); ++row) {
    for (std::size_t echo = 0; echo < rows[row].echo_count(); ++echo) {
      const std::string_view msg_id = rows[row].echo_msg_id(echo);
      by_row_.emplace_back(row, msg_id);
      auto held = held_.find(msg_id);
      if (held == held_.end()) held = held_.emplace(std::string(msg_id), 0).first;
      if (held->second++ == 0) read.emplace_back(msg_id);
    }
  }
  return read;
}

bool EchoIndex::echoed(std::string_view msg_id) const { return held_.contains(msg_id); }

}  // namespace link_session::detail
