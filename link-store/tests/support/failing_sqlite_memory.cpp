/*
 * Puts a counting layer in front of SQLite's allocator: each malloc and realloc first asks the
 * test's allocation counter whether to fail, and otherwise goes to the default functions saved at
 * installation.
 */
#include "support/failing_sqlite_memory.hpp"

#include <sqlite3.h>

#include "test_support/failing_allocations.hpp"

namespace store_test_support {

namespace {

// SQLite's own memory functions, set once before SQLite starts and only read after.
sqlite3_mem_methods
    sqlite_defaults{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void* sqlite_malloc(int size) {
  return test_support::next_allocation_fails() ? nullptr : sqlite_defaults.xMalloc(size);
}

void* sqlite_realloc(void* block, int size) {
  // A refused realloc leaves the old block valid and still owned by the caller.
  return test_support::next_allocation_fails() ? nullptr : sqlite_defaults.xRealloc(block, size);
}

}  // namespace

bool count_sqlite_allocations() noexcept {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sqlite_defaults) != SQLITE_OK) return false;
  // The copy keeps the default free and size functions, which still fit because every block comes
  // from the defaults.
  sqlite3_mem_methods counting = sqlite_defaults;
  counting.xMalloc = sqlite_malloc;
  counting.xRealloc = sqlite_realloc;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK;
}

}  // namespace store_test_support
