// This client's own sends: noting and forgetting msg-ids, the pending ones, and recognising
// echoes in transcript entries given as JSON text.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boundary.hpp"
#include "handles.hpp"
#include "link_client/link_client.h"
#include "texts.hpp"

extern "C" {

// The checks run from the handle to the text, and the view is touched only when all have passed. A
// lent view is refused before its msg-id is even looked at, so that refusal wins over a malformed
// id.
LINK_CLIENT_API link_status link_view_note_own_send(link_view* view, const char* msg_id,
                                                    size_t length, char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (link_status lent = link_c::refuse_lent(*view, message); lent != LINK_OK) return lent;
    if (link_status checked = link_c::check_text(msg_id, length, "msg_id", message);
        checked != LINK_OK)
      return checked;
    const std::string_view id = link_c::text_view(msg_id, length);
    view->view.note_own_send(id);
    // The view notes a send whole or not at all, and says nothing when memory ran out.
    if (!view->view.is_noted(id)) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    return link_c::succeed(message);
  });
}

// Whether the id was known is an answer, not an error: the call succeeds either way and reports it
// through *was_noted. On a refusal *was_noted is not written, so read it only after LINK_OK.
LINK_CLIENT_API link_status link_view_forget_own_send(link_view* view, const char* msg_id,
                                                      size_t length, bool* was_noted,
                                                      char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (was_noted == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "was_noted is NULL");
    if (link_status lent = link_c::refuse_lent(*view, message); lent != LINK_OK) return lent;
    if (link_status checked = link_c::check_text(msg_id, length, "msg_id", message);
        checked != LINK_OK)
      return checked;
    *was_noted = view->view.forget_own_send(link_c::text_view(msg_id, length));
    return link_c::succeed(message);
  });
}

// Goes through digest(), so a lent view lists its session's sends, and as nothing is changed there
// is no refuse_lent here. The caller gets a list of its own.
LINK_CLIENT_API link_status link_view_pending_sends(const link_view* view, link_string_list** sends,
                                                    char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (sends == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "sends is NULL");
    const std::vector<std::string> pending = link_c::digest(*view).pending_sends();
    link_string_list* list = link_c::make_string_list(pending);
    // Two ways of running out of memory meet in this function: the vector above throws, which
    // guarded() turns into a status, while the list reports it by a NULL that has to be tested
    // here. *sends is written only after that test.
    if (list == nullptr) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    *sends = list;
    return link_c::succeed(message);
  });
}

// Works as link_view_pending_sends does, but on the list that own_sends() returns.
LINK_CLIENT_API link_status link_view_own_sends(const link_view* view, link_string_list** sends,
                                                char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (sends == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "sends is NULL");
    const std::vector<std::string> noted = link_c::digest(*view).own_sends();
    link_string_list* list = link_c::make_string_list(noted);
    if (list == nullptr) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    *sends = list;
    return link_c::succeed(message);
  });
}

// Reads only, so a lent view is accepted and answers from the session's view. The id must still be
// well-formed UTF-8; a malformed one is an error and not simply "not noted".
LINK_CLIENT_API link_status link_view_is_noted(const link_view* view, const char* msg_id,
                                               size_t length, bool* noted,
                                               char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (noted == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "noted is NULL");
    if (link_status checked = link_c::check_text(msg_id, length, "msg_id", message);
        checked != LINK_OK)
      return checked;
    *noted = link_c::digest(*view).is_noted(link_c::text_view(msg_id, length));
    return link_c::succeed(message);
  });
}

// The entry passes the UTF-8 check first, so bad bytes give LINK_INVALID_UTF8 with their offset,
// and only well-formed text reaches the reader behind is_own_echo_text.
LINK_CLIENT_API link_status link_view_is_own_echo(const link_view* view, const char* entry,
                                                  size_t length, bool* is_own,
                                                  char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    if (is_own == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "is_own is NULL");
    if (link_status checked = link_c::check_text(entry, length, "entry", message);
        checked != LINK_OK)
      return checked;
    const std::expected<bool, link_client::digest::Error> own =
        link_c::digest(*view).is_own_echo_text(link_c::text_view(entry, length));
    // Asks whether there is an answer at all. An entry that was read and is not an own echo holds
    // false, passes this test and is reported as a success.
    if (!own)
      return link_c::fail(message, link_c::view_error_status(own.error().code), own.error());
    *is_own = *own;
    return link_c::succeed(message);
  });
}

// Needs no view, as it only reads the entry. There are three results: an entry that does not read
// gives an error status, one without such an id gives LINK_OK with NULL and 0, and one with an id
// gives a copy that the caller frees with link_free.
LINK_CLIENT_API link_status link_own_echo_msg_id(const char* entry, size_t length, char** msg_id,
                                                 size_t* msg_id_length, char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (msg_id == nullptr || msg_id_length == nullptr)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "msg_id and msg_id_length must not be NULL");
    if (link_status checked = link_c::check_text(entry, length, "entry", message);
        checked != LINK_OK)
      return checked;
    const std::expected<std::optional<std::string>, link_client::digest::Error> found =
        link_client::digest::read_own_echo_msg_id(link_c::text_view(entry, length));
    // This tests the outer layer only, that is, whether the entry could be read. An absent id is
    // the inner optional, which hand_out turns into NULL.
    if (!found)
      return link_c::fail(message, link_c::view_error_status(found.error().code), found.error());
    const link_status status = link_c::hand_out(*found, msg_id, message);
    // Set only once the copy exists, so after LINK_OUT_OF_MEMORY both outputs are as they were. An
    // id "abc" gives 3, the terminator not counted. hand_out has already dealt with *message, so
    // succeed() is not needed here.
    if (status == LINK_OK) *msg_id_length = *found ? (*found)->size() : 0;
    return status;
  });
}

}  // extern "C"
