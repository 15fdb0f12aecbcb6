// Two processes opening one store at the same moment: exactly one gets it, the other is
// refused "store in use". Each round starts two children of this program as
//   link-store-race-tests --open-at FILE START_NS
// which wait until CLOCK_REALTIME reaches START_NS, open FILE, keep it open for a while so
// that the other meets it, and exit with 0 when they opened it, 10 on "store in use", 1
// otherwise. Rounds alternate between a file to create and an existing store.
// LINK_RACE_TEST_ROUNDS sets the number of rounds (default 100). Linux only (the children
// are started with posix_spawn); on Windows the test is ignored.
#define HARNESS_MODULE "link_store::race_tests"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/self_process.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace link_store::race_tests {

namespace {

namespace fs = std::filesystem;

}  // namespace

inline constexpr int child_opened = 0;
inline constexpr int child_in_use = 10;

namespace {

#ifndef _WIN32
std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

pid_t start_child(const fs::path& file, std::int64_t start_ns) {
  const std::optional<test_support::SelfProcess> child =
      test_support::start_self({"--open-at", file.string(), std::to_string(start_ns)});
  return child ? child->pid : -1;
}

std::size_t rounds_wanted() {
  const char* text = std::getenv("LINK_RACE_TEST_ROUNDS");
  if (text == nullptr || *text == '\0') return 100;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}
#endif

}  // namespace

#ifdef _WIN32
HARNESS_TEST(of_two_processes_opening_a_store_at_once_exactly_one_gets_it,
             harness::TestOptions{.ignored = true, .ignore_message = "Linux only"}) {}
#else
HARNESS_TEST(of_two_processes_opening_a_store_at_once_exactly_one_gets_it) {
  const std::size_t rounds = rounds_wanted();
  std::size_t one_winner = 0, both_refused = 0, both_opened = 0, other = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    const store_test_support::ScratchFolder folder("race");
    const fs::path file = folder / "store.db";
    if (round % 2 == 1) HARNESS_CHECK_OK(ViewStore::open(file));
    const std::int64_t start = now_ns() + 30'000'000;
    const pid_t first = start_child(file, start);
    const pid_t second = start_child(file, start);
    // The first to finish is the one refused (or a failure): the other may then let go.
    int status = 0;
    const pid_t finished = waitpid(-1, &status, 0);
    {
      std::ofstream(folder / "release").put('x');
    }
    const int first_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const int a = finished == first ? first_status : test_support::wait_for_exit(first);
    const int b = finished == second ? first_status : test_support::wait_for_exit(second);
    if ((a == child_opened && b == child_in_use) || (a == child_in_use && b == child_opened)) {
      ++one_winner;
    } else if (a == child_in_use && b == child_in_use) {
      ++both_refused;
    } else if (a == child_opened && b == child_opened) {
      ++both_opened;
    } else {
      ++other;
    }
  }
  std::printf(
      "race test: %zu rounds: one winner %zu, both refused %zu, both opened %zu, other %zu\n",
      rounds, one_winner, both_refused, both_opened, other);
  HARNESS_CHECK_EQ(one_winner, rounds);
}
#endif

}  // namespace link_store::race_tests

namespace {

namespace tests = link_store::race_tests;

constexpr std::array registry{
    &tests::of_two_processes_opening_a_store_at_once_exactly_one_gets_it_test,
};
HARNESS_VERIFY_REGISTRY(registry);

#ifndef _WIN32
// A child: see the top of the file.
int open_at(const char* file, std::int64_t start_ns) {
  const timespec start{.tv_sec = start_ns / 1'000'000'000, .tv_nsec = start_ns % 1'000'000'000};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &start, nullptr) != 0) {
  }
  const std::expected<link_store::ViewStore, link_store::Error> store =
      link_store::ViewStore::open(file);
  if (!store) {
    if (store.error().code == link_store::ErrorCode::InUse) return tests::child_in_use;
    std::fprintf(stderr, "child: %s\n", store.error().message.c_str());
    return 1;
  }
  // Held until the parent has seen the other child finish (it then makes the file
  // "release" beside the store), or for at most 5 s when the other child opened it too.
  const std::filesystem::path release = std::filesystem::path(file).parent_path() / "release";
  for (int waited_ms = 0; waited_ms < 5000 && !std::filesystem::exists(release); ++waited_ms) {
    const timespec pause{.tv_sec = 0, .tv_nsec = 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return tests::child_opened;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (argc == 4 && std::string_view(argv[1]) == "--open-at") {
    return open_at(argv[2], std::strtoll(argv[3], nullptr, 10));
  }
#endif
  return harness::test_main(argc, argv, registry);
}
