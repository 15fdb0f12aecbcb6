// changes.hpp: whether a change list can turn the saved rows into the view's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "link_client/digest.hpp"

namespace link_store::detail {

// The first reason why `changes`, applied in order to `saved_rows` rows, cannot give the
// `view_rows` rows of the view they came with: a change out of range or empty, a Reset
// that is not the whole view, a change that moves rows an earlier one inserted or changed,
// or a final count that differs. Absent when the list fits.
[[nodiscard]] std::optional<std::string> change_misfit(
    const link_client::digest::RowChanges& changes, std::size_t saved_rows, std::size_t view_rows);

}  // namespace link_store::detail
