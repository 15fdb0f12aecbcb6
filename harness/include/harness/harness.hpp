// harness.hpp: a small unit-test harness with a fixed command line and console output.
//
// A test program declares its tests with HARNESS_TEST, lists their descriptors in one
// static, name-sorted registry and hands that registry to test_main, which parses the
// command line, selects, runs and reports the tests and returns the exit status.
// HARNESS_VERIFY_REGISTRY after the registry fails the build when the registry is not sorted
// or leaves out (or repeats) a test that its file declares.
//
//   #define HARNESS_MODULE "demo::tests"
//   #include <harness/harness.hpp>
//
//   namespace demo::tests {
//   HARNESS_TEST(adds_two_numbers) { HARNESS_CHECK_EQ(1 + 1, 2); }
//   }
//
//   constexpr std::array registry{&demo::tests::adds_two_numbers_test};
//   HARNESS_VERIFY_REGISTRY(registry);
//   int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
//
// The checks (check.hpp) end the running test at the first failure; the other tests run on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "harness/check.hpp"

namespace harness {

inline constexpr int exit_success = 0;
inline constexpr int exit_tests_failed = 101;

// Whether a test is expected to fail, and if so whether its failure message must contain
// a given text.
enum class ExpectFailure { no, yes, yes_with_message };

// What a test function reports: success, or the failure message.
using TestResult = std::expected<void, std::string>;
using TestFunction = TestResult (*)();

struct TestDescriptor {
  std::string_view name = {};         // full name, "module::path::test_name"
  std::string_view source_file = {};  // relative to the project root
  std::uint32_t start_line = 0;       // span of the test's name where it is declared
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  bool ignored = false;
  std::optional<std::string_view> ignore_message = std::nullopt;
  ExpectFailure expect_failure = ExpectFailure::no;
  std::string_view expected_message = {};  // with ExpectFailure::yes_with_message
  TestFunction function = nullptr;
  std::uint32_t declaration = 0;  // 1 for the first HARNESS_TEST of its file, 2 for the next...
};

// Optional attributes of a test, given as the second argument of HARNESS_TEST.
struct TestOptions {
  bool ignored = false;
  std::optional<std::string_view> ignore_message = std::nullopt;
  ExpectFailure expect_failure = ExpectFailure::no;
  std::string_view expected_message = {};
};

// What the HARNESS_TEST macro and registries are built from; not for direct use.
namespace detail {

// Turns what a test body returns into a result: nothing means success; an integer status
// other than 0 is a failure.
TestResult termination_result(int status);

template <auto Body>
TestResult wrap() {
  if constexpr (std::is_void_v<decltype(Body())>) {
    Body();
    return {};
  } else {
    return termination_result(static_cast<int>(Body()));
  }
}

// The value of __COUNTER__ where this header enters a translation unit. Each HARNESS_TEST
// takes the next value, so a registry's check can tell how many tests its file declares (a
// file with tests must not use __COUNTER__ otherwise). Internal linkage: one per file.
constexpr int counter_base = __COUNTER__;

// Builds a descriptor from a declaration site: `location` is where HARNESS_TEST( stands,
// and the test's name follows right after the opening parenthesis; `declaration` numbers
// the file's tests from 1.
template <auto Body>
consteval TestDescriptor declare_test(std::string_view full_name, std::string_view short_name,
                                      int declaration, std::source_location location,
                                      TestOptions options = {}) {
  constexpr std::uint32_t macro_prefix = sizeof("HARNESS_TEST(") - 1;
  const std::uint32_t start = location.column() + macro_prefix;
  return TestDescriptor{
      .name = full_name,
      .source_file = location.file_name(),
      .start_line = location.line(),
      .start_column = start,
      .end_line = location.line(),
      .end_column = start + static_cast<std::uint32_t>(short_name.size()),
      .ignored = options.ignored,
      .ignore_message = options.ignore_message,
      .expect_failure = options.expect_failure,
      .expected_message = options.expected_message,
      .function = &wrap<Body>,
      .declaration = static_cast<std::uint32_t>(declaration),
  };
}

// True when the registry is sorted by name.
template <class Registry>
constexpr bool sorted_by_name(const Registry& registry) {
  return std::ranges::is_sorted(registry, {}, [](const TestDescriptor* d) { return d->name; });
}

// True when the registry holds the file's tests 1 to `declared` (see declare_test), each once.
template <class Registry>
constexpr bool lists_each_test_once(const Registry& registry, int declared) {
  if (std::ranges::ssize(registry) != declared) return false;
  for (const TestDescriptor* test : registry) {
    if (test->declaration < 1 || std::cmp_greater(test->declaration, declared)) return false;
    if (std::ranges::count(registry, test->declaration, &TestDescriptor::declaration) != 1)
      return false;
  }
  return true;
}

}  // namespace detail

// Runs the harness over `registry` with the process's command line: parses it, selects,
// runs and reports the tests. Returns 0 when every selected test passed (or nothing ran
// because of --list or --help) and 101 otherwise, including every rejected command line.
int test_main(int argc, char** argv, std::span<const TestDescriptor* const> registry);

// The same over arguments already split; args[0] is the program's name.
int test_main(std::span<const std::string_view> args,
              std::span<const TestDescriptor* const> registry);

// The stream a test writes its own output to: captured per test (shown for failures, and
// with --show-output), or the console with --no-capture. Outside a test: standard output.
std::ostream& out();

}  // namespace harness

// Declares a test function `name` in the current namespace together with its descriptor
// `name_test`. The file defines HARNESS_MODULE (a string literal such as "digest::tests")
// before it; the test's full name is that module, "::" and the name. An optional second
// argument is a harness::TestOptions.
#define HARNESS_TEST(name, ...)                                                                    \
  void name();                                                                                     \
  inline constexpr ::harness::TestDescriptor name##_test = ::harness::detail::declare_test<&name>( \
      HARNESS_MODULE "::" #name, #name, __COUNTER__ - ::harness::detail::counter_base,             \
      ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__);                               \
  void name()

// Fails the build unless `registry`, a constant array of pointers to the descriptors of
// HARNESS_TEST, is sorted by name and lists each test declared in this file exactly once.
// Write it after the registry, which follows the file's last test.
#define HARNESS_VERIFY_REGISTRY(registry)                                                \
  static_assert(::harness::detail::sorted_by_name(registry),                             \
                "the registry must be sorted by test name");                             \
  static_assert(::harness::detail::lists_each_test_once(                                 \
                    registry, __COUNTER__ - ::harness::detail::counter_base - 1),        \
                "the registry must list each test this file declares with HARNESS_TEST " \
                "exactly once")
