// Printed names of the view's outcomes and error codes.
#include <ostream>

#include "link_client/digest.hpp"

namespace link_client::digest {

// Each to_string here switches over its enum without a default label, so a compiler that warns
// about unhandled enumerators can point out a missing case. A value outside the enumerators ends
// at the "(?)" text. The views refer to string literals and stay valid for the whole program; the
// stream operators for the enums print through them.
std::string_view to_string(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::BadDocument: return "BadDocument";
    case ErrorCode::OutOfMemory: return "OutOfMemory";
    case ErrorCode::Internal: return "Internal";
  }
  return "ErrorCode(?)";
}

std::ostream& operator<<(std::ostream& out, ErrorCode code) { return out << to_string(code); }
// Prints the message alone; an ErrorCode has its own operator.
std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message; }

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
