// The view's life, its applies and what it says about itself as a whole.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "boundary.hpp"
#include "handles.hpp"
#include "link_client/link_client.h"
#include "texts.hpp"

namespace {

using link_client::digest::DeltaOutcome;
using link_client::digest::RowChange;
using link_client::digest::SnapshotOutcome;

// After an apply that changed the rows: the view's C change list becomes the apply's. The
// rows have changed by then, so running out of memory for the copy cannot fail the apply:
// the list is then one Reset of the whole list, which is as true and needs no allocation.
void publish_changes(link_view& handle) noexcept {
  handle.changes.clear();
  try {
    handle.changes.reserve(handle.row_changes.size());
  } catch (const std::bad_alloc&) {
    handle.reset = {LINK_CHANGE_RESET, 0, handle.view.turns().size()};
    handle.current_changes = &handle.reset;
    handle.current_count = 1;
    return;
  }
  for (const RowChange& change : handle.row_changes)
    handle.changes.push_back({link_c::c_change_kind(change.kind), change.index, change.count});
  handle.current_changes = handle.changes.data();
  handle.current_count = handle.changes.size();
}

// The two overloads let apply_document turn either kind of result into one C outcome without
// knowing which apply ran. Anything other than Applied counts as a gap.
link_outcome c_outcome(DeltaOutcome outcome) {
  return outcome == DeltaOutcome::Applied ? LINK_APPLIED : LINK_GAP_RESYNC;
}
link_outcome c_outcome(SnapshotOutcome outcome) {
  return outcome == SnapshotOutcome::Replaced ? LINK_REPLACED : LINK_MERGED;
}

// The applies: `apply` runs the C++ apply on the view with its change list.
template <class Apply>
link_status apply_document(link_view* handle, const char* text, std::size_t length,
                           link_outcome* outcome, const link_change** changes,
                           std::size_t* change_count, char** message, Apply apply) noexcept {
  return link_c::guarded(message, [&] {
    if (handle == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (link_status lent = link_c::refuse_lent(*handle, message); lent != LINK_OK) return lent;
    if (outcome == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "outcome is NULL");
    if ((changes == nullptr) != (change_count == nullptr))
      return link_c::fail(message, LINK_NULL_ARGUMENT,
                          "changes and change_count must both be NULL or both be given");
    if (text == nullptr && length > 0)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "text is NULL with a length");

    auto result = apply(*handle, link_c::text_view(text, length));
    if (!result) {
      // The view's reader checks every byte of a document, so a text that is not UTF-8 never
      // applies: the check runs here, on the way out of a failure, and costs a successful
      // apply nothing. Either way the view is unchanged.
      if (link_status checked = link_c::check_text(text, length, "text", message);
          checked != LINK_OK)
        return checked;
      return link_c::fail(message, link_c::view_error_status(result.error().code), result.error());
    }
    const link_outcome done = c_outcome(*result);
    // A GapResync changes nothing, so the last list (and the pointers to it) stay as they were.
    const bool rows_changed = done != LINK_GAP_RESYNC;
    if (rows_changed) publish_changes(*handle);
    *outcome = done;
    if (changes != nullptr) {
      *changes = rows_changed ? handle->current_changes : nullptr;
      *change_count = rows_changed ? handle->current_count : 0;
    }
    return link_c::succeed(message);
  });
}

}  // namespace

extern "C" {

// The caller owns the new view and frees it with link_view_free. A NULL argument is the status
// alone, as there is no message to set.
LINK_CLIENT_API link_status link_view_new(link_view** view) noexcept {
  return link_c::guarded(nullptr, [&] {
    if (view == nullptr) return LINK_NULL_ARGUMENT;
    *view = std::make_unique<link_view>().release();
    return LINK_OK;
  });
}

// A lent view belongs to its session, which frees it.
LINK_CLIENT_API void link_view_free(link_view* view) noexcept {
  // For NULL and for a lent view this does nothing. A lent handle is a member of its session and
  // was not allocated by itself, so deleting it would corrupt the heap.
  if (view != nullptr && view->lender == nullptr) delete view;
}

LINK_CLIENT_API link_status link_view_apply_delta(link_view* view, const char* text, size_t length,
                                                  link_outcome* outcome,
                                                  const link_change** changes, size_t* change_count,
                                                  char** message) noexcept {
  return apply_document(view, text, length, outcome, changes, change_count, message,
                        [](link_view& handle, std::string_view document) {
                          // The change list passed in is the handle's own, which is where
                          // publish_changes looks for it. The two snapshot calls below do the same
                          // and differ only in the method they run.
                          return handle.view.apply_delta(document, handle.row_changes);
                        });
}

LINK_CLIENT_API link_status link_view_apply_snapshot(link_view* view, const char* text,
                                                     size_t length, link_outcome* outcome,
                                                     const link_change** changes,
                                                     size_t* change_count,
                                                     char** message) noexcept {
  return apply_document(view, text, length, outcome, changes, change_count, message,
                        [](link_view& handle, std::string_view document) {
                          return handle.view.apply_snapshot(document, handle.row_changes);
                        });
}

LINK_CLIENT_API link_status link_view_replace_with_snapshot(link_view* view, const char* text,
                                                            size_t length, link_outcome* outcome,
                                                            const link_change** changes,
                                                            size_t* change_count,
                                                            char** message) noexcept {
  return apply_document(view, text, length, outcome, changes, change_count, message,
                        [](link_view& handle, std::string_view document) {
                          return handle.view.replace_with_snapshot(document, handle.row_changes);
                        });
}

// Counts the rows that change indexes refer to. For a lent view this is the session's count at the
// moment of the call.
LINK_CLIENT_API link_status link_view_row_count(const link_view* view, size_t* count) noexcept {
  if (view == nullptr || count == nullptr) return LINK_NULL_ARGUMENT;
  *count = link_c::digest(*view).turns().size();
  return LINK_OK;
}

LINK_CLIENT_API link_status link_view_cursor(const link_view* view, bool* has_cursor,
                                             uint64_t* cursor) noexcept {
  // The NULL checks can stand outside the guard, since they only compare pointers. All outputs are
  // required, and none is written if one is missing.
  if (view == nullptr || has_cursor == nullptr || cursor == nullptr) return LINK_NULL_ARGUMENT;
  return link_c::guarded(nullptr, [&] {
    // Copied once, so both outputs describe the same cursor. With no cursor they are false and 0,
    // and the 0 alone does not tell that case from a cursor at 0.
    const std::optional<std::uint64_t> held = link_c::digest(*view).cursor();
    *has_cursor = held.has_value();
    *cursor = held.value_or(0);
    return LINK_OK;
  });
}

LINK_CLIENT_API link_status link_view_version(const link_view* view, uint64_t* version) noexcept {
  if (view == nullptr || version == nullptr) return LINK_NULL_ARGUMENT;
  return link_c::guarded(nullptr, [&] {
    *version = link_c::digest(*view).version();
    return LINK_OK;
  });
}

LINK_CLIENT_API link_status link_view_seqs(const link_view* view, uint64_t** seqs, size_t* count,
                                           char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (seqs == nullptr || count == nullptr)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "seqs and count must not be NULL");
    // Held in a local so that the copy and the count come from the same list.
    const std::vector<std::uint64_t> held = link_c::digest(*view).seqs();
    std::uint64_t* copy = link_c::copy_seqs(held);
    // copy_seqs returns NULL for an empty list as well as for a failed malloc, and only the second
    // is an error. An empty view thus succeeds with *seqs NULL and *count 0.
    if (copy == nullptr && !held.empty())
      return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    *seqs = copy;
    *count = held.size();
    return link_c::succeed(message);
  });
}

LINK_CLIENT_API link_status link_view_inconsistency(const link_view* view, char** description,
                                                    char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (description == nullptr)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "description is NULL");
    // Only reads the view, so a lent one is accepted, and the answer is then about the session's
    // current view. An empty optional means that nothing inconsistent was found.
    const std::optional<std::string> found = link_c::digest(*view).inconsistency();
    return link_c::hand_out(found, description, message);
  });
}

}  // extern "C"
