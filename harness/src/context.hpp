// context.hpp: what a running test's thread knows about its test and its run.
#pragma once

#include <atomic>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace harness {

// Shared by all tests of one run; lives in the run object.
struct RunSettings {
  bool backtrace = false;
  std::atomic<bool> backtrace_note_written{false};
};

// One per running test, on its worker thread's stack.
struct TestContext {
  std::string_view test_name;
  unsigned thread_number = 0;
  std::ostream* output = nullptr;  // where out() writes: the capture buffer or the console
  std::ostream* report = nullptr;  // where failure reports go: the capture buffer or stderr
  // The capture buffer behind `output` and `report`, where this thread's writes to std::cout,
  // std::cerr and std::clog go too (see capture.hpp); null when capture is off.
  std::streambuf* capture = nullptr;
  RunSettings* run = nullptr;
  bool expected_to_fail = false;  // its failure report is not where a reader looks for the note
  std::string failure_message;    // the message of the check that failed, if one did
};

// The test running on this thread, if any. Trivially destructible, set and cleared by the
// worker around each test.
inline thread_local TestContext* current_test = nullptr;

// Writes a failure report for the running test (or, outside a test, to standard error):
// an empty line, the line naming the thread and the location (when known), the message, and after
// the run's first failure a note or, when enabled, a backtrace.
void write_failure_report(std::string_view location, std::string_view message);

}  // namespace harness
