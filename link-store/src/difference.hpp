// difference.hpp: where the rows a store holds differ from a view's, found by the rows'
// identities (Row::identity) without reading their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link_client/digest.hpp"

namespace link_store::detail {

// The saved rows [first, saved_end) are to become the view's rows [first, view_end); the
// rows before `first` and the saved rows from saved_end on (the view's from view_end on) are
// the same rows.
struct RowDifference {
  std::size_t first = 0;
  std::size_t saved_end = 0;
  std::size_t view_end = 0;
};

// The difference between the saved rows (by identity) and the view's, when the rows before
// `start` are known to be the same: walks the rows from `start` while they match, then from
// the end while they match. A row of identity 0 never matches. Time: the rows walked.
[[nodiscard]] RowDifference row_difference(std::span<const std::uint64_t> saved,
                                           std::span<const link_client::digest::Row> rows,
                                           std::size_t start);

}  // namespace link_store::detail
