// boundary.hpp: where the C interface stops exceptions and hands out its messages.
//
// Every exported function runs its whole body inside guarded(), which turns std::bad_alloc
// into LINK_OUT_OF_MEMORY and anything else into LINK_INTERNAL_ERROR, so that nothing is
// thrown to a C caller. Messages are malloc'ed copies that the caller frees with link_free.
//
//   link_status link_view_version(const link_view* view, uint64_t* version) noexcept {
//     return link_c::guarded(nullptr, [&] {
//       if (view == nullptr) return link_c::fail(nullptr, LINK_NULL_ARGUMENT, "view is NULL");
//       ...
//     });
//   }
#pragma once

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"
#include "link_client/link_client.h"
#include "link_store/error.hpp"

namespace link_c {

// A malloc'ed, NUL-terminated copy of `text`; NULL when memory runs out.
[[nodiscard]] char* copy_text(std::string_view text) noexcept;

// Sets *message, when `message` is not NULL, to a copy of `text` (NULL when memory runs out),
// and returns `status`, for `return fail(...)`.
link_status fail(char** message, link_status status, std::string_view text) noexcept;

// For a call that succeeded: sets *message, when `message` is not NULL, to NULL.
link_status succeed(char** message) noexcept;

// Hands out an optional text: *out becomes a copy of it, or NULL when it is absent, and the
// call succeeds; LINK_OUT_OF_MEMORY, *out untouched, when the copy cannot be made.
link_status hand_out(const std::optional<std::string>& text, char** out, char** message) noexcept;

// The status of an error of DigestView, by its code: running out of memory, a fault of the
// library, or a document that does not read.
[[nodiscard]] link_status view_error_status(link_client::digest::ErrorCode code) noexcept;

// The status of an error from ViewStore, by its code.
[[nodiscard]] link_status store_error_status(link_store::ErrorCode code) noexcept;

// Checks a text argument given as pointer and length: LINK_NULL_ARGUMENT for NULL with a
// length, LINK_INVALID_UTF8 (the message names the argument and the byte offset) for text
// that is not well-formed UTF-8, else LINK_OK. Raises std::bad_alloc (for guarded()).
// text_view: the text, NULL with length 0 being the empty one.
link_status check_text(const char* text, std::size_t length, std::string_view name, char** message);
[[nodiscard]] inline std::string_view text_view(const char* text, std::size_t length) noexcept {
  return text == nullptr ? std::string_view() : std::string_view(text, length);
}

// Checks a file path argument (NUL-terminated UTF-8; NULL is LINK_NULL_ARGUMENT, "path is
// NULL") and sets *path to it: through char8_t, so that on Windows the path becomes the right
// wide one whatever the process's code page. Raises std::bad_alloc (for guarded()).
link_status path_argument(const char* text, std::filesystem::path* path, char** message);

// A view's change kind as C names it.
[[nodiscard]] link_change_kind c_change_kind(link_client::digest::RowChange::Kind kind) noexcept;

// Runs `body`, a callable returning link_status, with every exception turned into a status.
// *message is left as `body` set it, or set here for an exception.
template <class Body>
link_status guarded(char** message, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(message, LINK_OUT_OF_MEMORY, "out of memory");
  } catch (...) {
    return fail(message, LINK_INTERNAL_ERROR, "internal error");
  }
}

}  // namespace link_c
