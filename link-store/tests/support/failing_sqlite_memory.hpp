// failing_sqlite_memory.hpp: SQLite's allocations counted and failed with the program's own.
//
// For a program that links link::test_failing_new: once installed, each of SQLite's
// allocations counts as one of the calling thread's, and fails when the armed count says so
// (test_support::arm_allocation_failure), as operator new's do.
//
//   int main(int argc, char** argv) {
//     if (!store_test_support::count_sqlite_allocations()) return 101;
//     ...
#pragma once

namespace store_test_support {

// Installs the counting memory functions; call it before SQLite is first used. False when
// SQLite refused them.
[[nodiscard]] bool count_sqlite_allocations() noexcept;

}  // namespace store_test_support
