// The test program digest-tests: the scenarios of digest::tests, run by the harness.
#include <array>

#include "harness/harness.hpp"

namespace {
// Sorted by name.
constexpr std::array<const harness::TestDescriptor*, 0> registry{};
static_assert(harness::sorted_by_name(registry));
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
