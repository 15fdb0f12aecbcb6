/* heap_probe.h: how much of the C heap is in use, for the tests that check that what the
 * library hands out is freed. */
#ifndef LINK_SWIFT_HEAP_PROBE_H
#define LINK_SWIFT_HEAP_PROBE_H

#include <stddef.h>

/* The bytes malloc has handed out and not taken back (glibc's mallinfo2); 0 elsewhere. */
size_t heap_probe_in_use(void);

#endif /* LINK_SWIFT_HEAP_PROBE_H */
