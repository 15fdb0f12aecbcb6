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
  static constexpr const char* names[] = {
      "LINK_OK",
      "LINK_NULL_ARGUMENT",
      "LINK_INVALID_UTF8",
      "LINK_BAD_DOCUMENT",
      "LINK_OUT_OF_RANGE",
      "LINK_OUT_OF_MEMORY",
      "LINK_STORE_IN_USE",
      "LINK_NOT_A_STORE",
      "LINK_STORE_TOO_NEW",
      "LINK_STORE_DAMAGED",
      "LINK_STORE_NOT_WRITABLE",
      "LINK_CHANGES_DO_NOT_FIT",
      "LINK_STORE_ERROR",
      "LINK_INTERNAL_ERROR",
      "LINK_VIEW_LENT",
      "LINK_STORE_MOVED",
      "LINK_BUSY",
  };
  const auto number = static_cast<long long>(status);
  if (number < 0 || number >= static_cast<long long>(std::size(names)))
    return "LINK_UNKNOWN_STATUS";
  return names[number];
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
