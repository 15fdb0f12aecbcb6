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
    case LINK_OK: return "LINK_OK";
    case LINK_NULL_ARGUMENT: return "LINK_NULL_ARGUMENT";
    case LINK_INVALID_UTF8: return "LINK_INVALID_UTF8";
    case LINK_BAD_DOCUMENT: return "LINK_BAD_DOCUMENT";
    case LINK_OUT_OF_RANGE: return "LINK_OUT_OF_RANGE";
    case LINK_OUT_OF_MEMORY: return "LINK_OUT_OF_MEMORY";
    case LINK_STORE_IN_USE: return "LINK_STORE_IN_USE";
    case LINK_NOT_A_STORE: return "LINK_NOT_A_STORE";
    case LINK_STORE_TOO_NEW: return "LINK_STORE_TOO_NEW";
    case LINK_STORE_DAMAGED: return "LINK_STORE_DAMAGED";
    case LINK_STORE_NOT_WRITABLE: return "LINK_STORE_NOT_WRITABLE";
    case LINK_CHANGES_DO_NOT_FIT: return "LINK_CHANGES_DO_NOT_FIT";
    case LINK_STORE_ERROR: return "LINK_STORE_ERROR";
    case LINK_INTERNAL_ERROR: return "LINK_INTERNAL_ERROR";
    case LINK_VIEW_LENT: return "LINK_VIEW_LENT";
    case LINK_STORE_MOVED: return "LINK_STORE_MOVED";
    case LINK_BUSY: return "LINK_BUSY";
    case LINK_BAD_ARGUMENT: return "LINK_BAD_ARGUMENT";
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
