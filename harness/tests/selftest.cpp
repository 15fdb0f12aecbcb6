// harness-selftest: tests of the harness itself, some failing on purpose. The end-to-end
// tests run this program with many command lines and compare what it prints.
#define HARNESS_MODULE "selftest"
#include <array>
#include <expected>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/harness.hpp"

namespace selftest {

enum class Light { Red, Green };
// Being in Light's own namespace, this is found by argument-dependent lookup from code outside it,
// such as the harness's.
std::ostream& operator<<(std::ostream& out, Light light) {
  return out << (light == Light::Red ? "Red" : "Green");
}

// Gives the digit's value, '7' becoming 7, or an error text that names the character, such as "not
// a digit: x". Both sides of HARNESS_CHECK_OK are tested with it.
std::expected<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

HARNESS_TEST(passes) { HARNESS_CHECK_EQ(1 + 1, 2); }

HARNESS_TEST(passes_and_prints) {
  harness::out() << "a line from a passing test\n";
  // On success the check yields the value held, so digit is a plain int here.
  auto digit = HARNESS_CHECK_OK(parse_digit('7'));
  HARNESS_CHECK_EQ(digit, 7);
}

HARNESS_TEST(fails_equality) {
  const std::vector<unsigned> seqs{1, 2, 3};
  // The parentheses around the vector are needed: the preprocessor does not treat braces as
  // grouping and would split the macro's arguments at their commas.
  HARNESS_CHECK_EQ(seqs, (std::vector<unsigned>{1, 2, 3, 4}));
}

HARNESS_TEST(fails_equality_with_message) {
  harness::out() << "output before the failure\n";
  // The left text holds quotes and a line end, characters that a report has to show without
  // confusing its own layout.
  HARNESS_CHECK_EQ(std::string("say \"hi\"\n"), std::string("hello"), "greeting must match");
}

HARNESS_TEST(fails_equality_of_optionals) {
  // One side holds no value at all, so the report must be able to print an empty optional as well
  // as one holding 2.
  HARNESS_CHECK_EQ(std::optional<int>(), std::optional<int>(2));
}

HARNESS_TEST(fails_equality_of_named_values) { HARNESS_CHECK_EQ(Light::Red, Light::Green); }

HARNESS_TEST(fails_condition) {
  const std::vector<int> empty;
  HARNESS_CHECK(!empty.empty());
}

HARNESS_TEST(fails_condition_with_message) { HARNESS_CHECK(2 + 2 == 5, "arithmetic is broken"); }

HARNESS_TEST(fails_success_check) { HARNESS_CHECK_OK(parse_digit('x')); }

HARNESS_TEST(fails_by_exception) { throw std::runtime_error("out of cheese"); }

int returns_status_body() { return 3; }
HARNESS_TEST(fails_by_status) {
  // A test body that returns a status is wrapped like this one: non-zero is a failure.
  auto result = harness::detail::wrap<&returns_status_body>();
  HARNESS_CHECK_OK(result);
}

// The body would fail if it ran, unlike the next test's, so the two ignored tests end differently
// when they are run after all.
HARNESS_TEST(ignored_plainly, harness::TestOptions{.ignored = true}) { HARNESS_CHECK(false); }

HARNESS_TEST(ignored_with_message,
             harness::TestOptions{.ignored = true, .ignore_message = "needs a gateway"}) {
  harness::out() << "ran an ignored test\n";
}

HARNESS_TEST(expected_to_fail,
             harness::TestOptions{.expect_failure = harness::ExpectFailure::yes}) {
  HARNESS_CHECK_EQ(1, 2);
}

// The empty body never fails, which is the very outcome that this test's options rule out.
HARNESS_TEST(expected_to_fail_but_succeeds,
             harness::TestOptions{.expect_failure = harness::ExpectFailure::yes}) {}

HARNESS_TEST(expected_to_fail_with_message,
             harness::TestOptions{.expect_failure = harness::ExpectFailure::yes_with_message,
                                  .expected_message = "left == right"}) {
  HARNESS_CHECK_EQ(1, 2);
}

// The body does fail, but nothing in it mentions "something else": a failure alone is not enough
// when a message is expected.
HARNESS_TEST(expected_to_fail_with_other_message,
             harness::TestOptions{.expect_failure = harness::ExpectFailure::yes_with_message,
                                  .expected_message = "something else"}) {
  HARNESS_CHECK(false);
}

// The registry below; the next test reads it.
std::span<const harness::TestDescriptor* const> all_tests();

// Every descriptor's span covers exactly its test's name in this very file.
HARNESS_TEST(spans_point_at_names) {
  // The descriptor's path is joined to the source root given by the build, so the test does not
  // depend on the folder it is started in.
  std::ifstream source(std::string(SELFTEST_SOURCE_ROOT) + "/" +
                       std::string(spans_point_at_names_test.source_file));
  HARNESS_CHECK(source.is_open(), "cannot read this test's own source file");
  std::vector<std::string> lines;
  for (std::string line; std::getline(source, line);) lines.push_back(line);
  for (const harness::TestDescriptor* test : all_tests()) {
    // The lines read above belong to one file only, so a descriptor from another file would be
    // compared with the wrong text.
    HARNESS_CHECK_EQ(test->source_file, spans_point_at_names_test.source_file, test->name);
    HARNESS_CHECK_EQ(test->start_line, test->end_line, test->name);
    // Guards the index below: lines count from 1, and a start_line of 0 would wrap round when 1 is
    // subtracted.
    HARNESS_CHECK(test->start_line >= 1 && test->start_line <= lines.size(), test->name);
    const std::string& line = lines[test->start_line - 1];
    // Takes what follows the last colon, "passes" from "selftest::passes". Without a colon, rfind
    // gives npos, which wraps to 0 when 1 is added and keeps the whole name.
    const std::string_view short_name = test->name.substr(test->name.rfind(':') + 1);
    // Columns count from 1 and the end is exclusive: in HARNESS_TEST(passes) the name spans
    // columns 14 to 20, so six characters are taken from offset 13.
    HARNESS_CHECK_EQ(line.substr(test->start_column - 1, test->end_column - test->start_column),
                     short_name, test->name);
  }
}

HARNESS_TEST(writes_many_lines) {
  for (int i = 0; i < 1000; ++i) harness::out() << "writes_many_lines " << i << '\n';
}

// Four tests that write at the same time: each line must land in its own test's output.
void write_noisily(std::string_view tag) {
  for (int i = 0; i < 3000; ++i) {
    harness::out() << tag << " line " << i << '\n';
    // Yields 30 times in a call, at every hundredth line from 0, to encourage the threads to
    // interleave.
    if (i % 100 == 0) std::this_thread::yield();
  }
}
HARNESS_TEST(writes_noisily_1) { write_noisily("noisy-1"); }
HARNESS_TEST(writes_noisily_2) { write_noisily("noisy-2"); }
HARNESS_TEST(writes_noisily_3) { write_noisily("noisy-3"); }
HARNESS_TEST(writes_noisily_4) { write_noisily("noisy-4"); }

}  // namespace selftest

namespace {
// In order of name, with a name before the longer ones it begins: passes, then passes_and_prints.
// The order of definition above plays no part.
constexpr std::array registry{
    &selftest::expected_to_fail_test,
    &selftest::expected_to_fail_but_succeeds_test,
    &selftest::expected_to_fail_with_message_test,
    &selftest::expected_to_fail_with_other_message_test,
    &selftest::fails_by_exception_test,
    &selftest::fails_by_status_test,
    &selftest::fails_condition_test,
    &selftest::fails_condition_with_message_test,
    &selftest::fails_equality_test,
    &selftest::fails_equality_of_named_values_test,
    &selftest::fails_equality_of_optionals_test,
    &selftest::fails_equality_with_message_test,
    &selftest::fails_success_check_test,
    &selftest::ignored_plainly_test,
    &selftest::ignored_with_message_test,
    &selftest::passes_test,
    &selftest::passes_and_prints_test,
    &selftest::spans_point_at_names_test,
    &selftest::writes_many_lines_test,
    &selftest::writes_noisily_1_test,
    &selftest::writes_noisily_2_test,
    &selftest::writes_noisily_3_test,
    &selftest::writes_noisily_4_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

// Defined down here because it needs the registry, which in turn needs every test declared first,
// including the one that calls this. The span stays valid because the array has static storage.
std::span<const harness::TestDescriptor* const> selftest::all_tests() { return registry; }

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
