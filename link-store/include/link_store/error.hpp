// error.hpp: what a store operation that failed says: a code to branch on, and a message for
// people. The codes and the phrases their messages start with are listed in store.hpp.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace link_store {

enum class ErrorCode {
  InUse,
  NotAStore,
  TooNew,
  Damaged,
  NotWritable,
  OutOfMemory,
  Failed,
  Moved,
};

struct Error {
  ErrorCode code = ErrorCode::Failed;
  std::string message;  // the code's phrase, ": ", the detail

  friend bool operator==(const Error&, const Error&) = default;
};

// The code's name ("InUse", ...).
[[nodiscard]] std::string_view to_string(ErrorCode code) noexcept;
// Write the code's name, and an error's message.
std::ostream& operator<<(std::ostream& out, ErrorCode code);
std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace link_store
