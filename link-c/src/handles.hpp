// handles.hpp: what the C interface's opaque handles hold.
#pragma once

#include <cstddef>
#include <vector>

#include "link_client/digest.hpp"
#include "link_client/link_client.h"
#include "link_store/store.hpp"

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
};

// A store, the ViewStore it holds made by link_store_open.
struct link_view_store {
  link_store::ViewStore store;
};
