// Printed names of the view's outcomes.
#include <ostream>

#include "link_client/digest.hpp"

namespace link_client::digest {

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
