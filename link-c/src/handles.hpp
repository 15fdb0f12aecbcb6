// handles.hpp: what the C interface's opaque handles hold.
#pragma once

#include <cstddef>
#include <vector>

#include "link_client/digest.hpp"
#include "link_client/link_client.h"
#include "link_store/store.hpp"

struct link_sync_session;

// A view, and the change list of its last apply in the C form, which C callers read through
// the pointer the apply handed out. The list is rewritten only by a successful apply that
// changes the rows (Applied, Replaced, Merged), as the header promises.
struct link_view {
  link_client::digest::DigestView view;
  // Reused by every apply: the C++ change list, then its C copy.
  link_client::digest::RowChanges row_changes;
  std::vector<link_change> changes;
  // Where the last apply's list is: `changes`, or `reset` when memory for the copy ran out
  // after the view had changed (one Reset of the whole list is then as true, and needs no
  // allocation).
  const link_change* current_changes = nullptr;
  std::size_t current_count = 0;
  link_change reset{};
  // Set for the view a session lends: the rows are the session's view, `view` stays empty,
  // and every call that would change the view refuses with LINK_VIEW_LENT.
  const link_sync_session* lender = nullptr;
};

namespace link_c {
// The rows a view handle reads: its own, or its session's for a lent one.
[[nodiscard]] const link_client::digest::DigestView& digest(const link_view& handle) noexcept;
// For the calls that change a view: LINK_VIEW_LENT (with *message) for a lent one, else LINK_OK.
link_status refuse_lent(const link_view& handle, char** message) noexcept;
}  // namespace link_c

// A store, the ViewStore it holds made by link_view_store_open.
struct link_view_store {
  link_store::ViewStore store;
};
