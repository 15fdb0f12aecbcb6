// The functions that concern no handle: names of statuses and outcomes, the version, and
// link_free.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "link_client/link_client.h"

// The names are looked up by number: a value that is none of the enumerators (a C caller
// may pass any int) is read as the int it is and never as the enum.
extern "C" {

LINK_CLIENT_API const char* link_status_name(link_status status) noexcept {
  switch (static_cast<long long>(status)) {
#include "status_names.inc"
    default: return "LINK_UNKNOWN_STATUS";
  }
}

LINK_CLIENT_API const char* link_version(void) noexcept { return LINK_CLIENT_VERSION_TEXT; }

LINK_CLIENT_API uint32_t link_version_number(void) noexcept { return LINK_CLIENT_VERSION_NUMBER; }

LINK_CLIENT_API void link_free(void* pointer) noexcept { std::free(pointer); }

LINK_CLIENT_API const char* link_outcome_name(link_outcome outcome) noexcept {
  switch (static_cast<long long>(outcome)) {
    case LINK_APPLIED: return "Applied";
    case LINK_GAP_RESYNC: return "GapResync";
    case LINK_REPLACED: return "Replaced";
    case LINK_MERGED: return "Merged";
    default: return "";
  }
}

}  // extern "C"
