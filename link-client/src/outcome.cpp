// Printed names of the view's outcomes, and what its errors are about.
#include <ostream>

#include "boundary.hpp"
#include "link_client/digest.hpp"

namespace link_client::digest {

// The messages of the two failures that are not about the input are made in one place
// (boundary.hpp): a prefix, then exactly "out of memory" or "internal error" (the latter
// may be followed by its detail). A reader's message never ends with "out of memory": it
// ends with the place of the fault.
ErrorKind error_kind(std::string_view error) noexcept {
  if (error.ends_with(detail::out_of_memory_text)) return ErrorKind::OutOfMemory;
  const std::size_t detail = error.find(": ");
  const std::string_view rest = detail == std::string_view::npos ? error : error.substr(detail + 2);
  if (rest.starts_with(detail::internal_error_text)) return ErrorKind::Internal;
  return ErrorKind::BadInput;
}

std::string_view to_string(DeltaOutcome outcome) {
  switch (outcome) {
    case DeltaOutcome::Applied: return "Applied";
    case DeltaOutcome::GapResync: return "GapResync";
  }
  return "DeltaOutcome(?)";
}

std::string_view to_string(SnapshotOutcome outcome) {
  switch (outcome) {
    case SnapshotOutcome::Replaced: return "Replaced";
    case SnapshotOutcome::Merged: return "Merged";
  }
  return "SnapshotOutcome(?)";
}

std::ostream& operator<<(std::ostream& out, DeltaOutcome outcome) {
  return out << to_string(outcome);
}
std::ostream& operator<<(std::ostream& out, SnapshotOutcome outcome) {
  return out << to_string(outcome);
}

}  // namespace link_client::digest
