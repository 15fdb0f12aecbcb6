#include "heap_probe.h"

#include <malloc.h>

size_t heap_probe_in_use(void) { return mallinfo2().uordblks; }
