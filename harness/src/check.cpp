// The failure path shared by every check, and the termination status of test bodies.
#include <iostream>
#include <string>

#include "backtrace.hpp"
#include "context.hpp"
#include "harness/harness.hpp"

namespace harness {

// The report is assembled in one string and reaches the sink in a single insertion, then a flush.
// Without a running test it names the thread 'main' with number 0 and goes to std::cerr.
void write_failure_report(std::string_view location, std::string_view message) {
  TestContext* test = current_test;
  std::string report = "\nthread '";
  report += test != nullptr ? test->test_name : std::string_view("main");
  report += "' (";
  report += std::to_string(test != nullptr ? test->thread_number : 0);
  report += ") failed";
  if (!location.empty()) {
    report += " at ";
    report += location;
  }
  report += ":\n";
  report += message;
  report += '\n';
  if (test != nullptr && test->run != nullptr) {
    // `exchange` returns the previous value, so of several tests failing at once on different
    // threads just one sees false and adds the note. A test expected to fail stops at the first
    // operand and leaves the note for a later failure.
    if (test->run->backtrace) {
      report += current_backtrace();
    } else if (!test->expected_to_fail && !test->run->backtrace_note_written.exchange(true)) {
      report += "note: run with `LINK_BACKTRACE=1` to display a backtrace\n";
    }
  }
  std::ostream& sink = test != nullptr && test->report != nullptr ? *test->report : std::cerr;
  sink << report << std::flush;
}

void fail(std::string_view message, std::source_location location) {
  const std::string where = std::string(location.file_name()) + ":" +
                            std::to_string(location.line()) + ":" +
                            std::to_string(location.column());
  write_failure_report(where, message);
  // Copied before the throw: `message` is a view, and its text may be gone once the stack unwinds.
  if (current_test != nullptr) current_test->failure_message = message;
  throw TestFailure{};
}

TestResult detail::termination_result(int status) {
  if (status == 0) return {};
  return std::unexpected("the test returned a termination value with a non-zero status code (" +
                         std::to_string(status) + ") which indicates a failure");
}

std::ostream& out() {
  TestContext* test = current_test;
  return test != nullptr && test->output != nullptr ? *test->output : std::cout;
}

}  // namespace harness
