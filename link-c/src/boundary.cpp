// The messages handed to C callers, the status of each C++ error text, and text checks.
#include "boundary.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "utf8.hpp"

namespace link_c {

char* copy_text(std::string_view text) noexcept {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

link_status fail(char** message, link_status status, std::string_view text) noexcept {
  if (message != nullptr) *message = copy_text(text);
  return status;
}

link_status succeed(char** message) noexcept {
  if (message != nullptr) *message = nullptr;
  return LINK_OK;
}

link_status hand_out(const std::optional<std::string>& text, char** out, char** message) noexcept {
  char* copy = nullptr;
  if (text) {
    copy = copy_text(*text);
    if (copy == nullptr) return fail(message, LINK_OUT_OF_MEMORY, "out of memory");
  }
  *out = copy;
  return succeed(message);
}

link_status apply_error_status(std::string_view error) noexcept {
  if (error.ends_with("out of memory")) return LINK_OUT_OF_MEMORY;
  // The view's own faults read "<prefix>: internal error...".
  const std::size_t detail = error.find(": ");
  if (detail != std::string_view::npos && error.substr(detail + 2).starts_with("internal error"))
    return LINK_INTERNAL_ERROR;
  return LINK_BAD_DOCUMENT;
}

link_status store_error_status(std::string_view error) noexcept {
  struct Phrase {
    std::string_view text;
    link_status status;
  };
  static constexpr Phrase phrases[] = {
      {"store in use", LINK_STORE_IN_USE},
      {"not a store", LINK_NOT_A_STORE},
      {"store too new", LINK_STORE_TOO_NEW},
      {"store damaged", LINK_STORE_DAMAGED},
      {"store not writable", LINK_STORE_NOT_WRITABLE},
      {"changes do not fit the store", LINK_CHANGES_DO_NOT_FIT},
      {"store error", LINK_STORE_ERROR},
  };
  if (error == "store error: out of memory") return LINK_OUT_OF_MEMORY;
  for (const Phrase& phrase : phrases) {
    if (error.starts_with(phrase.text)) return phrase.status;
  }
  return LINK_INTERNAL_ERROR;
}

link_status check_text(const char* text, std::size_t length, std::string_view name,
                       char** message) {
  if (text == nullptr && length > 0)
    return fail(message, LINK_NULL_ARGUMENT, std::string(name) + " is NULL with a length");
  const std::optional<std::size_t> bad = first_invalid_utf8(text_view(text, length));
  if (!bad) return LINK_OK;
  return fail(message, LINK_INVALID_UTF8,
              std::string(name) + " is not UTF-8: invalid byte at offset " + std::to_string(*bad));
}

}  // namespace link_c
