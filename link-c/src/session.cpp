// The session: the sync policy behind the C interface, its steps handed out in place, and
// the view it lends.
#include "link_session/session.hpp"

#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary.hpp"
#include "handles.hpp"
#include "link_client/link_client.h"
#include "screen_copy.hpp"
#include "session_handle.hpp"
#include "texts.hpp"

namespace {

using link_client::digest::RowChange;
using link_session::Session;
using link_session::Step;

// Serves the error carried inside a step, which is reported in link_step.error_status while the
// call itself returns LINK_OK.
link_status step_error_status(link_session::ErrorCode code) noexcept {
  switch (code) {
    case link_session::ErrorCode::BadDocument: return LINK_BAD_DOCUMENT;
    case link_session::ErrorCode::BadArgument: return LINK_BAD_ARGUMENT;
    case link_session::ErrorCode::OutOfMemory: return LINK_OUT_OF_MEMORY;
    case link_session::ErrorCode::Internal: return LINK_INTERNAL_ERROR;
  }
  return LINK_INTERNAL_ERROR;
}

// A call that ran out of memory changed nothing: it fails, and the step it would have filled,
// with the one the handle keeps from the last call, stays as it was.
bool ran_out_of_memory(const Step& step) noexcept {
  return step.error && step.error->code == link_session::ErrorCode::OutOfMemory;
}

// After a call the session has taken: the handle keeps its step (moves, which cannot fail)
// and *out points into it. The session has changed by then, so running out of memory for the
// change list's C copy cannot fail the call: the list is then one Reset of the whole list,
// which is as true and needs no allocation.
void publish(link_sync_session& handle, Step&& step, std::optional<std::string>&& msg_id,
             link_step* out) noexcept {
  // This ends the life of the previous step: the texts and lists an earlier link_step points to
  // belong to the handle and are replaced here. A caller must be done with one step before making
  // the next call on the session.
  handle.step = std::move(step);
  handle.sent_msg_id = std::move(msg_id);
  const link_client::digest::RowChanges& row_changes = handle.step.changes;
  handle.changes.clear();
  const link_change* changes = nullptr;
  std::size_t change_count = 0;
  try {
    // The only allocation for this list. The push_backs below stay within the reserved room.
    handle.changes.reserve(row_changes.size());
    for (const RowChange& change : row_changes)
      handle.changes.push_back({link_c::c_change_kind(change.kind), change.index, change.count});
    changes = handle.changes.empty() ? nullptr : handle.changes.data();
    change_count = handle.changes.size();
  } catch (const std::bad_alloc&) {
    // The row count is read after the session has changed, so it describes the list as it is now:
    // a view now holding 12 rows gives one Reset at index 0 with count 12. The element lives in
    // the handle, so its address stays good after this function returns.
    handle.reset = {LINK_CHANGE_RESET, 0, handle.session.view().turns().size()};
    changes = &handle.reset;
    change_count = 1;
  }

  // Reads handle.step, so it has to follow the move above. It deals with its own lack of memory
  // and leaves the row changes already prepared untouched.
  link_c::publish_screen(handle);

  // From here on only the handle's own copies are read. The parameters have been moved from, and
  // pointers into them would not outlive the call.
  const Step& kept = handle.step;
  out->changes = changes;
  out->change_count = change_count;
  out->pending_changed = kept.pending_changed;
  out->resync = kept.resync;
  // Tells a missing cursor from a cursor of 0, since both put 0 into out->cursor.
  out->has_cursor = kept.cursor.has_value();
  out->cursor = kept.cursor.value_or(0);
  // An error here belongs to a step the session has taken, so the caller gets LINK_OK from the
  // call and must look at error_status as well. Without an error the text is NULL, its length 0
  // and the status LINK_OK.
  out->error = kept.error ? kept.error->message.c_str() : nullptr;
  out->error_length = kept.error ? kept.error->message.size() : 0;
  out->error_status = kept.error ? step_error_status(kept.error->code) : LINK_OK;
  // Kept apart from the step's own error, so one step can report both. It has its own set of
  // statuses, the ones for store errors.
  out->save_error = kept.save_error ? link_c::store_error_status(kept.save_error->code) : LINK_OK;
  out->save_error_message = kept.save_error ? kept.save_error->message.c_str() : nullptr;
  // Filled only after a send. The other calls pass no id, which also clears the one kept from an
  // earlier send.
  out->msg_id = handle.sent_msg_id ? handle.sent_msg_id->c_str() : nullptr;
  out->msg_id_length = handle.sent_msg_id ? handle.sent_msg_id->size() : 0;
}

// The checks every call on a session makes first: LINK_OK, or the refusal with *message set.
link_status check_call(const link_sync_session* session, const link_step* step, char** message) {
  if (session == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "session is NULL");
  if (step == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "step is NULL");
  return LINK_OK;
}

// A call that takes no text: `call` runs it on the session and returns its Step.
template <class Call>
link_status plain_call(link_sync_session* session, link_step* step, char** message,
                       Call call) noexcept {
  return link_c::guarded(message, [&] {
    // Must come first, because the lines below dereference both pointers unchecked.
    if (link_status checked = check_call(session, step, message); checked != LINK_OK)
      return checked;
    Step taken = call(session->session);
    // Tested before publish, so that on this failure neither the handle's kept step nor the
    // caller's *step is overwritten, and pointers from the previous step still hold.
    if (ran_out_of_memory(taken)) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    publish(*session, std::move(taken), std::nullopt, step);
    return link_c::succeed(message);
  });
}

// A document from the gateway. Its text is the gateway's, not the app's: one that does not
// read, not being UTF-8 included, is refused by the session, which asks for a snapshot and
// says why in the step. Only a NULL pointer with a length is the caller's fault.
template <class Call>
link_status document_call(link_sync_session* session, const char* text, std::size_t length,
                          link_step* step, char** message, Call call) noexcept {
  return link_c::guarded(message, [&] {
    if (link_status checked = check_call(session, step, message); checked != LINK_OK)
      return checked;
    // text_view would make an empty document of this and the session would answer for a mistake of
    // the caller. NULL with length 0 passes and reaches the session as empty text.
    if (text == nullptr && length > 0)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "text is NULL with a length");
    Step taken = call(session->session, link_c::text_view(text, length));
    if (ran_out_of_memory(taken)) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    publish(*session, std::move(taken), std::nullopt, step);
    return link_c::succeed(message);
  });
}

// A send, with the msg-id the session made or the one given (`msg_id` absent: make one).
link_status send_call(link_sync_session* session, const char* text, std::size_t length,
                      const char* msg_id, std::size_t msg_id_length, bool with_id, link_step* step,
                      char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (link_status checked = check_call(session, step, message); checked != LINK_OK)
      return checked;
    if (link_status checked = link_c::check_text(text, length, "text", message); checked != LINK_OK)
      return checked;
    // with_id decides, not the pointer: a NULL msg_id with length 0 counts as an empty id that was
    // given, and does not ask the session to make one.
    if (with_id) {
      if (link_status checked = link_c::check_text(msg_id, msg_id_length, "msg_id", message);
          checked != LINK_OK)
        return checked;
    }
    const std::string_view typed = link_c::text_view(text, length);
    // The result pairs the step with the msg-id of the send. Both are moved into the handle by
    // publish, which is what keeps out->msg_id readable after this function returns.
    link_session::Sent sent =
        with_id ? session->session.send(typed, link_c::text_view(msg_id, msg_id_length))
                : session->session.send(typed);
    // Once publish runs, the send counts as taken, so this is the last point at which the call can
    // still fail.
    if (ran_out_of_memory(sent.step))
      return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    publish(*session, std::move(sent.step), std::move(sent.msg_id), step);
    return link_c::succeed(message);
  });
}

// The pending sends in one malloc block: the list, the items, then the texts. NULL when
// memory runs out.
link_pending_list* make_pending_list(std::span<const link_session::PendingSend> pending) noexcept {
  // The items begin directly after the list struct, whose size is a multiple of its own alignment.
  // That offset suits the items only while they need no stricter alignment than the list does.
  static_assert(alignof(link_pending_send) <= alignof(link_pending_list));
  const std::size_t count = pending.size();
  std::size_t size = sizeof(link_pending_list);
  // Divides instead of multiplying, so the test cannot overflow itself. Once it has passed, the
  // product and the sum on the next line both fit.
  if (count > (SIZE_MAX - size) / sizeof(link_pending_send)) return nullptr;
  size += count * sizeof(link_pending_send);
  const std::size_t texts_at = size;
  for (const link_session::PendingSend& send : pending) {
    // The 2 is for one terminator after each text: an id "m1" and a text "hello" need 2 + 5 + 2 =
    // 9 bytes.
    const std::size_t more = send.msg_id.size() + send.text.size() + 2;
    // The first half catches a sum that wrapped round in the line above, the second a total that
    // would. A total that came out too small would let the copying below run past the block.
    if (more < send.text.size() || size > SIZE_MAX - more) return nullptr;
    size += more;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  auto* items = reinterpret_cast<link_pending_send*>(block + sizeof(link_pending_list));
  char* next = reinterpret_cast<char*>(block + texts_at);
  // Writes one text with its terminator at `next`, records where it went and how long it is, and
  // moves on. With "m1" and "hello" the id fills bytes 0 to 2 and the text bytes 3 to 8, the 9
  // that were measured.
  const auto place = [&next](const std::string& text, const char*& at, std::size_t& length) {
    std::memcpy(next, text.data(), text.size());
    next[text.size()] = '\0';
    at = next;
    length = text.size();
    next += text.size() + 1;
  };
  // Has to place exactly what the measuring loop counted. A further text per item needs its size
  // and terminator added there too.
  for (std::size_t i = 0; i < count; ++i) {
    link_pending_send& item = items[i];
    place(pending[i].msg_id, item.msg_id, item.msg_id_length);
    place(pending[i].text, item.text, item.text_length);
    item.from_earlier_run = pending[i].from_earlier_run;
  }
  // The list sits at the very start of the block, so its pointer is the one malloc returned, and
  // one free releases the list, the items and the texts together.
  auto* list = reinterpret_cast<link_pending_list*>(block);
  list->count = count;
  list->items = count > 0 ? items : nullptr;
  return list;
}

// A summary in one malloc block: the struct, then its texts. NULL when memory runs out.
link_summary* make_summary(const link_session::Summary& read) noexcept {
  // An absent text takes no room, while a present but empty one takes 1 byte for its terminator,
  // so the two stay distinct in the result.
  const std::size_t row_bytes = read.last_row ? read.last_row->size() + 1 : 0;
  const std::size_t item_bytes = read.last_item ? read.last_item->size() + 1 : 0;
  // Written with subtractions so that the sum handed to malloc below is known to fit before it is
  // formed.
  if (row_bytes > SIZE_MAX - sizeof(link_summary) - item_bytes) return nullptr;
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(link_summary) + row_bytes + item_bytes));
  if (block == nullptr) return nullptr;
  char* next = reinterpret_cast<char*>(block + sizeof(link_summary));
  // Starts from NULL and 0, which is the whole result for an absent text and uses none of the
  // block. A present one is copied with its terminator, and `next` moves past it.
  const auto place = [&next](const std::optional<std::string>& text, const char*& at,
                             std::size_t& length) {
    at = nullptr;
    length = 0;
    if (!text) return;
    std::memcpy(next, text->data(), text->size());
    next[text->size()] = '\0';
    at = next;
    length = text->size();
    next += text->size() + 1;
  };
  auto* summary = reinterpret_cast<link_summary*>(block);
  // malloc leaves the struct uninitialised, so a field without an assignment here would reach C as
  // garbage. Keep that in mind when adding one.
  summary->rows = read.rows;
  place(read.last_row, summary->last_row, summary->last_row_length);
  summary->version = read.version;
  summary->pending = read.pending;
  place(read.last_item, summary->last_item, summary->last_item_length);
  summary->last_is_pending = read.last_is_pending;
  return summary;
}

}  // namespace

namespace link_c {

// Looks the view up through the lender on each call instead of keeping a reference, so a lent
// handle shows the session's rows as they stand after the latest step.
const link_client::digest::DigestView& digest(const link_view& handle) noexcept {
  return handle.lender != nullptr ? handle.lender->session.view() : handle.view;
}

// Writes *message only when it refuses. On LINK_OK the message is left for the caller's own
// succeed() or fail().
link_status refuse_lent(const link_view& handle, char** message) noexcept {
  if (handle.lender == nullptr) return LINK_OK;
  return fail(message, LINK_VIEW_LENT,
              "the view is lent by a session: change it through the session");
}

}  // namespace link_c

// The lent view stores the address of this very object, so the handle must stay where it was
// built. The functions below create it on the heap and pass only the pointer around; a moved or
// copied handle would hold a view pointing at the old one.
link_sync_session::link_sync_session(Session&& opened) : session(std::move(opened)) {
  lent.lender = this;
}

extern "C" {

LINK_CLIENT_API link_status link_sync_session_open(const char* path, link_sync_session** session,
                                                   char** message) noexcept {
  return link_c::guarded(message, [&] {
    // path_argument would refuse NULL as well. Testing it here makes the path the argument that is
    // reported when both pointers are NULL.
    if (path == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "path is NULL");
    if (session == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "session is NULL");
    std::filesystem::path file;
    if (link_status checked = link_c::path_argument(path, &file, message); checked != LINK_OK)
      return checked;
    // A store that cannot be opened is reported with the store's own status and message, and no
    // handle is made. *session is written only at the very end, so it is unchanged after any
    // failure.
    std::expected<Session, link_store::Error> opened = Session::open(file);
    if (!opened)
      return link_c::fail(message, link_c::store_error_status(opened.error().code),
                          opened.error().message);
    *session = std::make_unique<link_sync_session>(std::move(*opened)).release();
    return link_c::succeed(message);
  });
}

// Reads the summary straight from the path, without making a session handle. The result is a
// separate block holding copies of the texts, so it depends on nothing else staying alive.
LINK_CLIENT_API link_status link_sync_session_summary(const char* path, link_summary** summary,
                                                      char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (path == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "path is NULL");
    if (summary == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "summary is NULL");
    std::filesystem::path file;
    if (link_status checked = link_c::path_argument(path, &file, message); checked != LINK_OK)
      return checked;
    std::expected<link_session::Summary, link_store::Error> read = Session::summary(file);
    if (!read)
      return link_c::fail(message, link_c::store_error_status(read.error().code),
                          read.error().message);
    link_summary* made = make_summary(*read);
    // make_summary does not throw but returns NULL, so guarded() would not notice this failure by
    // itself.
    if (made == nullptr) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    *summary = made;
    return link_c::succeed(message);
  });
}

// Makes a session without a path, so there is no store error to explain and no message argument.
// The status alone tells a NULL argument from a lack of memory.
LINK_CLIENT_API link_status link_sync_session_new(link_sync_session** session) noexcept {
  return link_c::guarded(nullptr, [&] {
    if (session == nullptr) return LINK_NULL_ARGUMENT;
    *session = std::make_unique<link_sync_session>(Session()).release();
    return LINK_OK;
  });
}

// NULL is accepted and does nothing. The lent view, the last step's texts and its change lists are
// parts of the handle, so pointers to them end here too.
LINK_CLIENT_API void link_sync_session_free(link_sync_session* session) noexcept { delete session; }

// Like the reconnect and flush calls below, this only names the session method; plain_call does
// the checks, the memory test and the publishing.
LINK_CLIENT_API link_status link_sync_session_start(link_sync_session* session, link_step* step,
                                                    char** message) noexcept {
  return plain_call(session, step, message, [](Session& held) { return held.start(); });
}

LINK_CLIENT_API link_status link_sync_session_on_reconnect(link_sync_session* session,
                                                           link_step* step,
                                                           char** message) noexcept {
  return plain_call(session, step, message, [](Session& held) { return held.on_reconnect(); });
}

LINK_CLIENT_API link_status link_sync_session_flush(link_sync_session* session, link_step* step,
                                                    char** message) noexcept {
  return plain_call(session, step, message, [](Session& held) { return held.flush(); });
}

// Does not check the text as UTF-8, in contrast to the sends: malformed bytes from the gateway
// come back as an error in the step, with LINK_OK from the call.
LINK_CLIENT_API link_status link_sync_session_on_delta(link_sync_session* session, const char* text,
                                                       size_t length, link_step* step,
                                                       char** message) noexcept {
  return document_call(
      session, text, length, step, message,
      [](Session& held, std::string_view document) { return held.on_delta(document); });
}

LINK_CLIENT_API link_status link_sync_session_on_snapshot(link_sync_session* session,
                                                          const char* text, size_t length,
                                                          link_step* step,
                                                          char** message) noexcept {
  return document_call(
      session, text, length, step, message,
      [](Session& held, std::string_view document) { return held.on_snapshot(document); });
}

// The NULL and 0 are placeholders that send_call never reads, since it is told that no id was
// given.
LINK_CLIENT_API link_status link_sync_session_send(link_sync_session* session, const char* text,
                                                   size_t length, link_step* step,
                                                   char** message) noexcept {
  return send_call(session, text, length, nullptr, 0, false, step, message);
}

LINK_CLIENT_API link_status link_sync_session_send_with_id(link_sync_session* session,
                                                           const char* text, size_t length,
                                                           const char* msg_id, size_t msg_id_length,
                                                           link_step* step,
                                                           char** message) noexcept {
  return send_call(session, text, length, msg_id, msg_id_length, true, step, message);
}

LINK_CLIENT_API link_status link_sync_session_send_failed(link_sync_session* session,
                                                          const char* msg_id, size_t length,
                                                          link_step* step,
                                                          char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (link_status checked = check_call(session, step, message); checked != LINK_OK)
      return checked;
    // The id comes from the app and not from the gateway, so malformed UTF-8 is refused as a bad
    // argument before the session sees it. That is why this call does not go through
    // document_call.
    if (link_status checked = link_c::check_text(msg_id, length, "msg_id", message);
        checked != LINK_OK)
      return checked;
    Step taken = session->session.send_failed(link_c::text_view(msg_id, length));
    if (ran_out_of_memory(taken)) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    publish(*session, std::move(taken), std::nullopt, step);
    return link_c::succeed(message);
  });
}

LINK_CLIENT_API link_status link_sync_session_dismiss(link_sync_session* session,
                                                      const char* msg_id, size_t length,
                                                      link_step* step, char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (link_status checked = check_call(session, step, message); checked != LINK_OK)
      return checked;
    if (link_status checked = link_c::check_text(msg_id, length, "msg_id", message);
        checked != LINK_OK)
      return checked;
    publish(*session, session->session.dismiss(link_c::text_view(msg_id, length)), std::nullopt,
            step);
    return link_c::succeed(message);
  });
}

// Lends a part of the handle: the caller must not free it, and it is good until
// link_sync_session_free. Calls that read a view accept it, while those that would change one are
// refused with LINK_VIEW_LENT.
LINK_CLIENT_API link_status link_sync_session_view(const link_sync_session* session,
                                                   const link_view** view) noexcept {
  if (session == nullptr || view == nullptr) return LINK_NULL_ARGUMENT;
  *view = &session->lent;
  return LINK_OK;
}

LINK_CLIENT_API link_status link_sync_session_pending(const link_sync_session* session,
                                                      link_pending_list** pending,
                                                      char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (session == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "session is NULL");
    if (pending == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "pending is NULL");
    // Copies the ids and texts into a block of their own, so the list keeps showing this moment
    // and stays readable through later steps, unlike the pointers in a link_step. With no pending
    // sends the call still succeeds and gives a list with count 0 and NULL items.
    link_pending_list* list = make_pending_list(session->session.pending());
    if (list == nullptr) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    *pending = list;
    return link_c::succeed(message);
  });
}

}  // extern "C"
