// The fault layer's power cut against a build of the store that does not sync its commits
// (PRAGMA synchronous=NORMAL, a compile definition of this test's own copy of the library):
// a save that reported success must be lost there. Were it kept, the simulator could not see
// durability, and the fault tests' power cuts would prove nothing. The same probe on the
// store as shipped is in fault_tests.cpp. Linux only, as the fault tests.
#define HARNESS_MODULE "link_store::durability_tests"

#include <array>
#include <cstdint>
#include <string>

#include "harness/harness.hpp"
#include "support/fault_vfs.hpp"
#include "support/power_cut_probe.hpp"
#include "support/store_test_support.hpp"

namespace link_store::durability_tests {

#ifdef _WIN32
HARNESS_TEST(a_store_that_does_not_sync_its_commits_loses_a_save_to_a_power_cut,
             harness::TestOptions{.ignored = true, .ignore_message = "Linux only"}) {}
#else
HARNESS_TEST(a_store_that_does_not_sync_its_commits_loses_a_save_to_a_power_cut) {
  const store_test_support::ScratchFolder folder("durability");
  store_test_support::FaultVfs vfs("link-store-durability");
  const std::uint64_t version =
      HARNESS_CHECK_OK(store_test_support::version_after_power_cut(folder.path(), vfs));
  // Version 2 reported success, but its commit was never synced (nor was version 1's).
  HARNESS_CHECK(version < 2, "the unsynced save survived: version " + std::to_string(version));
}
#endif

}  // namespace link_store::durability_tests

namespace {

namespace tests = link_store::durability_tests;

constexpr std::array registry{
    &tests::a_store_that_does_not_sync_its_commits_loses_a_save_to_a_power_cut_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
