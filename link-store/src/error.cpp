/*
 * Gives error codes and errors their printed form: a code streams as the name to_string finds for
 * it, an error as its message alone, without the code's name.
 */
#include "link_store/error.hpp"

#include <ostream>

namespace link_store {

std::string_view to_string(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::InUse: return "InUse";
    case ErrorCode::NotAStore: return "NotAStore";
    case ErrorCode::TooNew: return "TooNew";
    case ErrorCode::Damaged: return "Damaged";
    case ErrorCode::NotWritable: return "NotWritable";
    case ErrorCode::OutOfMemory: return "OutOfMemory";
    case ErrorCode::Failed: return "Failed";
    case ErrorCode::Moved: return "Moved";
  }
  // Reached only by a value that is no enumerator, such as a cast integer; without a default
  // above, compilers can warn of a code left out.
  return "Failed";
}

std::ostream& operator<<(std::ostream& out, ErrorCode code) { return out << to_string(code); }

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message; }

}  // namespace link_store
