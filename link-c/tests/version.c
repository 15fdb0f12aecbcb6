/* c-version: the header's version macros, link_version_number() and link_version() agree. */
#include <stdio.h>
#include <string.h>

#include "link_client/link_client.h"

/* The macros are usable in #if, as the header promises. */
#if LINK_CLIENT_VERSION_NUMBER != LINK_CLIENT_VERSION_MAJOR * 10000 + \
                                      LINK_CLIENT_VERSION_MINOR * 100 + LINK_CLIENT_VERSION_PATCH
#error "LINK_CLIENT_VERSION_NUMBER is not MAJOR * 10000 + MINOR * 100 + PATCH"
#endif
#if LINK_CLIENT_VERSION_MINOR > 99 || LINK_CLIENT_VERSION_PATCH > 99
#error "MINOR and PATCH must stay below 100 for LINK_CLIENT_VERSION_NUMBER"
#endif

/* Builds the dotted version text from the three macros and compares the library's number and
   string with the header's values. A mismatch is printed to stderr and counted rather than
   returned at once, so one run reports both; any mismatch makes the exit status 1. */
int main(void) {
  /* Three 32-bit ints of at most 11 characters, two dots and the terminator need 36 bytes, so the
     text is never cut short. */
  char text[64];
  int failures = 0;
  snprintf(text, sizeof text, "%d.%d.%d", LINK_CLIENT_VERSION_MAJOR, LINK_CLIENT_VERSION_MINOR,
           LINK_CLIENT_VERSION_PATCH);
  if (link_version_number() != (uint32_t)LINK_CLIENT_VERSION_NUMBER) {
    fprintf(stderr, "FAIL link_version_number() is %lu, the header's number %lu\n",
            (unsigned long)link_version_number(), (unsigned long)LINK_CLIENT_VERSION_NUMBER);
    ++failures;
  }
  if (strcmp(link_version(), text) != 0) {
    fprintf(stderr, "FAIL link_version() is \"%s\", the header's macros say \"%s\"\n",
            link_version(), text);
    ++failures;
  }
  if (failures > 0) return 1;
  printf("c-version: %s (%lu)\n", text, (unsigned long)link_version_number());
  return 0;
}
