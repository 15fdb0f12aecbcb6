// placeholder until the runner lands
#include <iostream>
#include "harness/harness.hpp"
namespace harness {
TestResult termination_result(int status) {
  if (status == 0) return {};
  return std::unexpected("status " + std::to_string(status));
}
[[noreturn]] void fail(std::string_view message, std::source_location location) {
  std::cerr << location.file_name() << ":" << location.line() << ":" << location.column() << ": " << message << "\n";
  throw TestFailure{};
}
std::ostream& out() { return std::cout; }
int test_main(int, char**, std::span<const TestDescriptor* const> registry) {
  int failed = 0;
  for (auto* d : registry) {
    try { auto r = d->function(); if (!r) { ++failed; std::cout << d->name << " FAILED\n"; } else std::cout << d->name << " ok\n"; }
    catch (TestFailure&) { ++failed; std::cout << d->name << " FAILED\n"; }
  }
  return failed ? 101 : 0;
}
}
