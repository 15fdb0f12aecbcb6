// The messages handed to C callers, the status of each C++ error code, and text checks.
#include "boundary.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "link_client/digest.hpp"
#include "link_client/utf8.hpp"

namespace link_c {

// Allocates one byte more than the text, so text of 5 bytes takes 6 and an empty one still gets a
// block holding just the terminator. NULL therefore means only that malloc failed, which hand_out
// relies on.
char* copy_text(std::string_view text) noexcept {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  // An empty view may carry a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The status comes back unchanged even when the copy fails, so a caller can get an error status
// with a NULL message. Nothing here throws, which lets guarded() call it from its catch handlers.
link_status fail(char** message, link_status status, std::string_view text) noexcept {
  if (message != nullptr) *message = copy_text(text);
  return status;
}

link_status succeed(char** message) noexcept {
  if (message != nullptr) *message = nullptr;
  return LINK_OK;
}

// Presence is tested before copying, so a NULL from copy_text is never taken for an absent text. A
// present but empty text comes out as a pointer to "", not as NULL.
link_status hand_out(const std::optional<std::string>& text, char** out, char** message) noexcept {
  char* copy = nullptr;
  if (text) {
    copy = copy_text(*text);
    if (copy == nullptr) return fail(message, LINK_OUT_OF_MEMORY, "out of memory");
  }
  *out = copy;
  return succeed(message);
}

link_status view_error_status(link_client::digest::ErrorCode code) noexcept {
  using link_client::digest::ErrorCode;
  switch (code) {
    case ErrorCode::BadDocument: return LINK_BAD_DOCUMENT;
    case ErrorCode::OutOfMemory: return LINK_OUT_OF_MEMORY;
    case ErrorCode::Internal: return LINK_INTERNAL_ERROR;
  }
  return LINK_INTERNAL_ERROR;
}

link_status store_error_status(link_store::ErrorCode code) noexcept {
  using link_store::ErrorCode;
  switch (code) {
    case ErrorCode::InUse: return LINK_STORE_IN_USE;
    case ErrorCode::NotAStore: return LINK_NOT_A_STORE;
    case ErrorCode::TooNew: return LINK_STORE_TOO_NEW;
    case ErrorCode::Damaged: return LINK_STORE_DAMAGED;
    case ErrorCode::NotWritable: return LINK_STORE_NOT_WRITABLE;
    case ErrorCode::OutOfMemory: return LINK_OUT_OF_MEMORY;
    case ErrorCode::Failed: return LINK_STORE_ERROR;
    case ErrorCode::Moved: return LINK_STORE_MOVED;
  }
  return LINK_INTERNAL_ERROR;
}

link_status check_text(const char* text, std::size_t length, std::string_view name,
                       char** message) {
  // This must come before text_view, which turns NULL into an empty text whatever the length and
  // would hide the mistake.
  if (text == nullptr && length > 0)
    return fail(message, LINK_NULL_ARGUMENT, std::string(name) + " is NULL with a length");
  const std::optional<std::size_t> bad = link_client::utf8::first_invalid(text_view(text, length));
  // Tests whether an offset is present, not its value: a bad first byte gives offset 0 and is
  // still refused.
  if (!bad) return LINK_OK;
  return fail(message, LINK_INVALID_UTF8,
              std::string(name) + " is not UTF-8: invalid byte at offset " + std::to_string(*bad));
}

link_status path_argument(const char* text, std::filesystem::path* path, char** message) {
  if (text == nullptr) return fail(message, LINK_NULL_ARGUMENT, "path is NULL");
  const std::size_t length = std::strlen(text);
  if (link_status checked = check_text(text, length, "path", message); checked != LINK_OK)
    return checked;
  *path = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text), length));
  return LINK_OK;
}

link_change_kind c_change_kind(link_client::digest::RowChange::Kind kind) noexcept {
  using Kind = link_client::digest::RowChange::Kind;
  switch (kind) {
    case Kind::Reset: return LINK_CHANGE_RESET;
    case Kind::Removed: return LINK_CHANGE_REMOVED;
    case Kind::Inserted: return LINK_CHANGE_INSERTED;
    case Kind::Changed: return LINK_CHANGE_CHANGED;
  }
  return LINK_CHANGE_RESET;
}

}  // namespace link_c
