// check.hpp: the three checks by which a test fails.
//
//   HARNESS_CHECK(cond)              "assertion failed: cond"
//   HARNESS_CHECK(cond, message)     the message alone
//   HARNESS_CHECK_EQ(left, right)    "assertion `left == right` failed" and both values
//   HARNESS_CHECK_EQ(l, r, message)  the same with ": message" after the first line
//   HARNESS_CHECK_OK(expected)       the value of a std::expected, or a failure that shows
//                                    the error message
//
// The observed value goes on the left, the expected value on the right. A check that
// fails writes its report to the running test's output and ends that test at once; a
// check that holds does nothing.
#pragma once

#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "harness/debug.hpp"

namespace harness {

// Thrown by a failed check to end the running test; the harness catches it. It is not a
// std::exception, so test code that catches those does not swallow a failure.
struct TestFailure {};

// Writes the failure report for the running test and ends it by throwing TestFailure.
[[noreturn]] void fail(std::string_view message, std::source_location location);

inline void check(bool condition, std::string_view condition_text, std::source_location location) {
  if (!condition) fail(std::string("assertion failed: ").append(condition_text), location);
}

inline void check(bool condition, std::string_view /*condition_text*/,
                  std::source_location location, std::string_view message) {
  if (!condition) fail(message, location);
}

// Integers of different signedness compare by value, without conversion surprises.
template <class L, class R>
bool values_equal(const L& left, const R& right) {
  if constexpr (std::is_integral_v<L> && std::is_integral_v<R> && !std::is_same_v<L, bool> &&
                !std::is_same_v<R, bool>) {
    return std::cmp_equal(left, right);
  } else {
    return static_cast<bool>(left == right);
  }
}

template <class L, class R>
void check_eq(const L& left, const R& right, std::source_location location,
              std::string_view message = {}) {
  if (values_equal(left, right)) return;
  std::string report = "assertion `left == right` failed";
  if (!message.empty()) report.append(": ").append(message);
  report += "\n  left: ";
  debug_write(report, left);
  report += "\n right: ";
  debug_write(report, right);
  fail(report, location);
}

// The sentence that opens the report of an error result that had to be a success.
inline constexpr std::string_view error_instead_of_success =
    "expected a success, the operation returned an error";

template <class T, class E>
T check_ok(std::expected<T, E> result, std::source_location location) {
  if (!result) {
    std::string report(error_instead_of_success);
    report += ": ";
    debug_write(report, result.error());
    fail(report, location);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace harness

#define HARNESS_CHECK(cond, ...)                   \
  ::harness::check(static_cast<bool>(cond), #cond, \
                   ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define HARNESS_CHECK_EQ(left, right, ...) \
  ::harness::check_eq((left), (right), ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define HARNESS_CHECK_OK(expr) ::harness::check_ok((expr), ::std::source_location::current())
