// How the harness reads a cgroup v2 CPU quota from the kernel's files: the texts of
// /proc/self/mounts, /proc/self/cgroup and cpu.max as a Linux system writes them.
#define HARNESS_MODULE "harness::processors_tests"
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "processors.hpp"

namespace harness::processors_tests {

// Each row pairs a text in the form of cpu.max, quota then period, with the limit it must give. A
// part of a CPU counts as a whole one: 150000 over 100000 is 1.5 and gives 2.
HARNESS_TEST(cpu_max_allows_the_quota_over_the_period_rounded_up) {
  struct Case {
    std::string_view text;
    // Empty means that no limit applies; no row expects a limit of 0.
    std::optional<unsigned> limit;
  };
  // The rows sit on the edges of the rounding: 200000 over 100000 is exactly 2, while 200001 must
  // already give 3. The quota 18446744073709551615 is the largest 64-bit value, and its result
  // must stop at the largest 32-bit one, not wrap.
  constexpr Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"max\n", std::nullopt},
      {"100000 100000\n", 1},
      {"150000 100000\n", 2},
      {"200000 100000\n", 2},
      {"200001 100000\n", 3},
      {"1000 100000\n", 1},
      {"50000 20000", 3},
      {"300000\n", 3},  // no period: the kernel's default, 100000
      {"18446744073709551615 1\n", 4294967295U},
      // Not a quota: no limit rather than a wrong one.
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},
      {"-100000 100000\n", std::nullopt},
      {"100000 100000 5\n", std::nullopt},
      {"1e5 100000\n", std::nullopt},
      {"100000 100000\n200000 100000\n", std::nullopt},
  };
  for (const auto& c : cases) HARNESS_CHECK_EQ(processors::cpu_max_limit(c.text), c.limit, c.text);
}

HARNESS_TEST(the_cgroup_path_is_the_cgroup2_line_of_self_cgroup) {
  struct Case {
    std::string_view text;
    std::optional<std::string> path;
  };
  // Not constexpr like the table above, because a std::string that allocates cannot outlive
  // constant evaluation.
  const std::vector<Case> cases = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n",
       "/user.slice/user-1000.slice/session-2.scope"},
      {"0::/\n", "/"},
      // Both hierarchies: the v1 lines name controllers, the v2 line none.
      {"12:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/system.slice/docker-abc.scope\n",
       "/system.slice/docker-abc.scope"},
      {"1:cpu:/\n2:memory:/\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    HARNESS_CHECK_EQ(processors::cgroup2_path(c.text), c.path, std::string(c.text));
}

HARNESS_TEST(the_cgroup2_mount_is_read_from_the_mount_table) {
  // The v1 line has the type cgroup and a path under the same folder, so the type must match as a
  // whole word, not as a prefix of cgroup2.
  const std::string_view mounts =
      "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
      "tmpfs /sys/fs/cgroup tmpfs ro,nosuid,nodev,noexec,mode=755 0 0\n"
      "cgroup /sys/fs/cgroup/cpu cgroup rw,nosuid,nodev,noexec,relatime,cpu 0 0\n"
      "cgroup2 /sys/fs/cgroup/unified cgroup2 rw,nosuid,nodev,noexec,relatime 0 0\n";
  HARNESS_CHECK_EQ(processors::cgroup2_mount(mounts),
                   std::optional<std::string>("/sys/fs/cgroup/unified"));
  HARNESS_CHECK_EQ(processors::cgroup2_mount("cgroup /sys/fs/cgroup/cpu cgroup rw 0 0\n"),
                   std::nullopt);
}

HARNESS_TEST(the_quota_files_are_the_cgroups_and_each_parents) {
  // Whole vectors are compared, so the order counts too: the cgroup's own file first, then each
  // parent's up to the mount.
  HARNESS_CHECK_EQ(
      processors::cpu_max_files("/sys/fs/cgroup", "/a.slice/b.scope"),
      (std::vector<std::string>{"/sys/fs/cgroup/a.slice/b.scope/cpu.max",
                                "/sys/fs/cgroup/a.slice/cpu.max", "/sys/fs/cgroup/cpu.max"}));
  // The mount's trailing slash must not be doubled, and the root cgroup, having no parent, must
  // give its file once.
  HARNESS_CHECK_EQ(processors::cpu_max_files("/sys/fs/cgroup/", "/"),
                   (std::vector<std::string>{"/sys/fs/cgroup/cpu.max"}));
}

}  // namespace harness::processors_tests

namespace {
// Sorted by name, not by place in the file: '2' sorts before '_', so the_cgroup2_mount precedes
// the_cgroup_path.
constexpr std::array registry{
    &harness::processors_tests::cpu_max_allows_the_quota_over_the_period_rounded_up_test,
    &harness::processors_tests::the_cgroup2_mount_is_read_from_the_mount_table_test,
    &harness::processors_tests::the_cgroup_path_is_the_cgroup2_line_of_self_cgroup_test,
    &harness::processors_tests::the_quota_files_are_the_cgroups_and_each_parents_test,
};
// Stops the compilation when a test of this module is left out, listed twice or out of order, so a
// new test needs its entry above.
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
