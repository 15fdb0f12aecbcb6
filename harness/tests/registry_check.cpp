// Compiled, not linked, by check_registry.cmake: once as it is, which must succeed, and once
// with each fault below defined, which must stop the compilation at the registry's check.
#define HARNESS_MODULE "registry_check"
#include <array>

#include "harness/harness.hpp"

namespace registry_check {
HARNESS_TEST(alpha) {}
HARNESS_TEST(bravo) {}
HARNESS_TEST(charlie) {}
}  // namespace registry_check

using registry_check::alpha_test;
using registry_check::bravo_test;
using registry_check::charlie_test;

#if defined(LEAVE_OUT_FIRST)
constexpr std::array registry{&bravo_test, &charlie_test};
#elif defined(LEAVE_OUT_MIDDLE)
constexpr std::array registry{&alpha_test, &charlie_test};
#elif defined(LEAVE_OUT_LAST)
constexpr std::array registry{&alpha_test, &bravo_test};
#elif defined(LIST_ONE_TWICE)
constexpr std::array registry{&alpha_test, &bravo_test, &bravo_test};
#elif defined(OUT_OF_ORDER)
constexpr std::array registry{&bravo_test, &alpha_test, &charlie_test};
#else
constexpr std::array registry{&alpha_test, &bravo_test, &charlie_test};
#endif
HARNESS_VERIFY_REGISTRY(registry);

int main() { return static_cast<int>(registry.size()); }
