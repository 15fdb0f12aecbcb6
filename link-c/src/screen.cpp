// The list on screen behind the C interface: screen handles the app holds, and the last
// step's screen changes in both forms.
#include "link_session/screen.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "boundary.hpp"
#include "link_client/link_client.h"
#include "screen_copy.hpp"
#include "session_handle.hpp"
#include "texts.hpp"

namespace {

using link_session::ScreenChange;
using link_session::ScreenItem;

// A value that matches no enumerator comes out as a Reset.
link_screen_change_kind c_kind(ScreenChange::Kind kind) noexcept {
  switch (kind) {
    case ScreenChange::Kind::Reset: return LINK_SCREEN_RESET;
    case ScreenChange::Kind::Removed: return LINK_SCREEN_REMOVED;
    case ScreenChange::Kind::Inserted: return LINK_SCREEN_INSERTED;
    case ScreenChange::Kind::Changed: return LINK_SCREEN_CHANGED;
    case ScreenChange::Kind::Moved: return LINK_SCREEN_MOVED;
  }
  return LINK_SCREEN_RESET;
}

link_screen_item_kind c_kind(ScreenItem::Kind kind) noexcept {
  switch (kind) {
    case ScreenItem::Kind::Row: return LINK_ITEM_ROW;
    case ScreenItem::Kind::Sending: return LINK_ITEM_SENDING;
    case ScreenItem::Kind::Failed: return LINK_ITEM_FAILED;
  }
  return LINK_ITEM_ROW;
}

}  // namespace

namespace link_c {

// Rebuilds the C copies from handle.step, so the new step must already be stored in the handle. An
// engaged screen_changes is also the sign that the whole copy succeeded: it is dropped first and
// set last, and the two functions that hand out changes and batches test it before reading
// anything.
void publish_screen(link_sync_session& handle) noexcept {
  // From here on, pointers handed out for the previous step's changes and moves are no longer
  // valid.
  handle.screen_changes.reset();
  handle.moved_from.clear();
  handle.moved_to.clear();
  try {
    const link_session::Step& step = handle.step;
    // Built in a local list, so that a failure in any later allocation leaves the handle's list
    // absent rather than partly filled.
    std::vector<link_screen_change> changes;
    changes.reserve(step.screen_changes.size());
    for (const ScreenChange& change : step.screen_changes) {
      changes.push_back({c_kind(change.kind), change.index, change.count, change.to});
    }
    // Both reserves come before the first push_back, so the loop below needs no memory and cannot
    // stop with one list longer than the other.
    handle.moved_from.reserve(step.screen_batch.moved.size());
    handle.moved_to.reserve(step.screen_batch.moved.size());
    // Splits the pairs into two parallel lists: moves (4, 0) and (7, 2) become moved_from {4, 7}
    // and moved_to {0, 2}. Position i in one belongs to position i in the other.
    for (const auto& [from, to] : step.screen_batch.moved) {
      handle.moved_from.push_back(from);
      handle.moved_to.push_back(to);
    }
    handle.screen_changes = std::move(changes);
  } catch (const std::bad_alloc&) {
    handle.screen_changes.reset();
    handle.moved_from.clear();
    handle.moved_to.clear();
  }
}

}  // namespace link_c

extern "C" {

// The caller owns the handle and gives it back to link_screen_free. There is no message argument,
// so running out of memory shows only in the status that guarded() returns, and *screen is then
// left as it was.
LINK_CLIENT_API link_status link_sync_session_screen(const link_sync_session* session,
                                                     link_screen** screen) noexcept {
  return link_c::guarded(nullptr, [&] {
    if (session == nullptr || screen == nullptr) return LINK_NULL_ARGUMENT;
    *screen = std::make_unique<link_screen>(link_screen{session->session.screen()}).release();
    return LINK_OK;
  });
}

// Keeps two cases apart: a step without screen changes gives LINK_OK with NULL and 0, while a copy
// that could not be made gives LINK_OUT_OF_MEMORY and leaves both outputs alone. The array belongs
// to the session handle and lasts until the next step is published.
LINK_CLIENT_API link_status link_sync_session_screen_changes(const link_sync_session* session,
                                                             const link_screen_change** changes,
                                                             size_t* count) noexcept {
  if (session == nullptr || changes == nullptr || count == nullptr) return LINK_NULL_ARGUMENT;
  if (!session->screen_changes) return LINK_OUT_OF_MEMORY;
  *changes = session->screen_changes->empty() ? nullptr : session->screen_changes->data();
  *count = session->screen_changes->size();
  return LINK_OK;
}

LINK_CLIENT_API link_status link_sync_session_screen_batch(const link_sync_session* session,
                                                           link_screen_batch* batch) noexcept {
  if (session == nullptr || batch == nullptr) return LINK_NULL_ARGUMENT;
  // The moved lists have no flag of their own. They are filled together with screen_changes, so
  // without this test a failed copy would look like a batch with no moves.
  if (!session->screen_changes) return LINK_OUT_OF_MEMORY;
  const link_session::ScreenBatch& made = session->step.screen_batch;
  // Gives C a plain NULL for an empty list, as data() of an empty vector may be either null or
  // not.
  const auto array = [](const std::vector<std::size_t>& positions) {
    return positions.empty() ? nullptr : positions.data();
  };
  *batch = link_screen_batch{.removed = array(made.removed),
                             .removed_count = made.removed.size(),
                             .inserted = array(made.inserted),
                             .inserted_count = made.inserted.size(),
                             .reloaded = array(made.reloaded),
                             .reloaded_count = made.reloaded.size(),
                             .moved_from = array(session->moved_from),
                             .moved_to = array(session->moved_to),
                             .moved_count = session->moved_from.size()};
  return LINK_OK;
}

// Deleting NULL does nothing, so a NULL handle is accepted.
LINK_CLIENT_API void link_screen_free(link_screen* screen) noexcept { delete screen; }

LINK_CLIENT_API size_t link_screen_count(const link_screen* screen) noexcept {
  return screen == nullptr ? 0 : screen->screen->size();
}

// Text and msg-id are handed out as pointers with lengths, not as copies, so the caller has
// nothing to free for an item. The last valid index is one less than link_screen_count; on an
// empty screen every index is out of range.
LINK_CLIENT_API link_status link_screen_item_at(const link_screen* screen, size_t index,
                                                link_screen_item* item) noexcept {
  if (screen == nullptr || item == nullptr) return LINK_NULL_ARGUMENT;
  if (index >= screen->screen->size()) return LINK_OUT_OF_RANGE;
  const ScreenItem& held = (*screen->screen)[index];
  *item = link_screen_item{.id = held.id,
                           .kind = c_kind(held.kind),
                           .text = held.text.data(),
                           .text_length = held.text.size(),
                           .msg_id = held.msg_id.data(),
                           .msg_id_length = held.msg_id.size(),
                           .from_earlier_run = held.from_earlier_run};
  return LINK_OK;
}

}  // extern "C"
