// consistency.hpp: finding the first thing wrong with a view's rows, from where an apply
// changed them.
//
// Whether row i is wrong depends only on rows 0..i (and, for a row without sequence numbers,
// on whether a row follows it), so a view keeps the first fault and, after an apply, walks
// only from the first row the apply may have changed; the walk stops at the first fault.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "link_client/digest.hpp"
#include "view_state.hpp"

namespace link_client::digest::detail {

// Whether the applies keep the answer. Only the benchmarks build the library without (see
// bench/CMakeLists.txt), to measure what keeping it costs each apply.
#ifdef LINK_CLIENT_BENCH_WITHOUT_DRIFT_TRACKING
inline constexpr bool track_drift = false;
#else
inline constexpr bool track_drift = true;
#endif

// The first fault at or after row `start`, given that rows 0..start-1 have none and each has
// sequence numbers (every row before a row with none is wrong); Kind::None when there is
// none. Takes time in the rows walked, plus a binary search over the rows before when a key
// does not increase. Never allocates.
[[nodiscard]] Fault first_fault(std::span<const Row> rows, std::size_t start) noexcept;

// Where the walk must start after rows were replaced from position `from` onward, given the
// fault `before` of the rows as they were: the row before the earlier of `from` and the old
// fault, which is the last row whose place in the list (last or not) may have changed.
[[nodiscard]] inline std::size_t recheck_start(const Fault& before, std::size_t from) noexcept {
  const std::size_t first_changed =
      before.kind == Fault::Kind::None ? from : std::min(from, before.row);
  return first_changed > 0 ? first_changed - 1 : 0;
}

}  // namespace link_client::digest::detail
