// boundary.hpp: where exceptions stop. Inside the library, running out of memory raises
// std::bad_alloc like any standard container; every public entry point that can allocate
// calls exactly one of these around its whole work, so that nothing is thrown to the caller.
//
//   std::expected<DeltaOutcome, Error> DigestView::apply_delta(std::string_view text) {
//     return detail::guarded("bad delta: ", [&] { return apply_delta_text(text); });
//   }
#pragma once

#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

inline constexpr std::string_view out_of_memory_text = "out of memory";
inline constexpr std::string_view internal_error_text = "internal error";

// An input that does not read, with its message.
[[nodiscard]] inline Error bad_document(std::string message) noexcept {
  return {.code = ErrorCode::BadDocument, .message = std::move(message)};
}

// The error of an operation that ran out of memory: `prefix` + "out of memory". Should even
// that text not fit in memory, "out of memory" alone, which needs no allocation.
[[nodiscard]] inline Error out_of_memory_error(std::string_view prefix) noexcept {
  Error error{.code = ErrorCode::OutOfMemory, .message = {}};
  try {
    error.message = std::string(prefix).append(out_of_memory_text);
  } catch (...) {
    error.message = out_of_memory_text;  // short enough to be kept in place
  }
  return error;
}

// Runs `run`, a callable returning std::expected<T, Error>. An exception becomes an error:
// std::bad_alloc `prefix` + "out of memory" (OutOfMemory), anything else `prefix` +
// "internal error" (Internal). The work is undone by then: everything `run` built is
// destroyed on the way out.
template <class Run>
[[nodiscard]] auto guarded(std::string_view prefix, Run&& run) noexcept -> decltype(run()) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_error(prefix));
  } catch (...) {
    try {
      return std::unexpected(Error{.code = ErrorCode::Internal,
                                   .message = std::string(prefix).append(internal_error_text)});
    } catch (...) {
      return std::unexpected(out_of_memory_error({}));
    }
  }
}

// Runs `run`, a callable returning std::optional<T>; any exception gives an absent result.
template <class Run>
[[nodiscard]] auto guarded_optional(Run&& run) noexcept -> decltype(run()) {
  try {
    return run();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace link_client::digest::detail
