// change_replay.hpp: replaying a change list on a copy of a view's rows, as a list UI would.
//
//   std::vector<std::string> shown = texts_of(view);
//   RowChanges changes;
//   (void)view.apply_delta(text, changes);
//   if (auto fault = replay(changes, shown, view)) fail(*fault);   // shown == texts_of(view)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link_client/digest.hpp"

namespace test_support {

// The texts of a view's rows, in order.
[[nodiscard]] std::vector<std::string> texts_of(const link_client::digest::DigestView& view);

// Applies `changes` in order to `shown`, the rows' texts before the call that produced them,
// taking inserted and changed rows from `view` as it stands after the call. Afterwards
// `shown` should equal texts_of(view). Returns what was wrong, if anything: a change out of
// range, a Changed row whose text did not change, or a result that differs from the view.
[[nodiscard]] std::optional<std::string> replay(const link_client::digest::RowChanges& changes,
                                                std::vector<std::string>& shown,
                                                const link_client::digest::DigestView& view);

}  // namespace test_support
