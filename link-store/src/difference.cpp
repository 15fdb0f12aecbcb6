/*
 * Narrows two row lists to the one stretch where they differ, trimming the matching front first
 * and then the matching back.
 */
#include "difference.hpp"

#include <algorithm>

namespace link_store::detail {

RowDifference row_difference(std::span<const std::uint64_t> saved,
                             std::span<const link_client::digest::Row> rows, std::size_t start) {
  const auto same = [&](std::size_t saved_at, std::size_t view_at) {
    const std::uint64_t identity = rows[view_at].identity();
    return identity != 0 && identity == saved[saved_at];
  };
  std::size_t first = std::min({start, saved.size(), rows.size()});
  while (first < saved.size() && first < rows.size() && same(first, first)) ++first;
  std::size_t saved_end = saved.size();
  std::size_t view_end = rows.size();
  // Stopping at `first` keeps a row from matching twice: saved 7, 7 against 7 gives first 1,
  // saved_end 2, view_end 1.
  while (saved_end > first && view_end > first && same(saved_end - 1, view_end - 1)) {
    --saved_end;
    --view_end;
  }
  return {.first = first, .saved_end = saved_end, .view_end = view_end};
}

}  // namespace link_store::detail
