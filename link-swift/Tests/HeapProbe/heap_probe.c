#include "heap_probe.h"

/* Only glibc says how much of its heap is in use; the tests that ask run on it alone. */
#if defined(__GLIBC__)
#include <malloc.h>

size_t heap_probe_in_use(void) { return mallinfo2().uordblks; }
#else
size_t heap_probe_in_use(void) { return 0; }
#endif
