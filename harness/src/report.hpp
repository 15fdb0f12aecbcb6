// report.hpp: the texts of a run: header, result lines, output sections, summary, listing.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "console.hpp"
#include "harness/harness.hpp"

namespace harness {

enum class Status { ok, failed, ignored };

struct TestReport {
  const TestDescriptor* test = nullptr;
  Status status = Status::ok;
  std::string output;  // captured output, including failure reports
};

struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
};

// "\nrunning 3 tests\n"
void write_header(Console& console, std::size_t test_count);
// "test NAME ... " of a result line in the pretty format.
void write_result_start(Console& console, std::string_view name);
// The result word and the line end: "ok", "FAILED", "ignored" or "ignored, MESSAGE".
void write_result_word(Console& console, const TestReport& report);
// The one character of the terse format: '.', 'F' or 'i'.
void write_terse_mark(Console& console, Status status);
// A section of captured output under `heading` ("successes" or "failures"), then the list of
// names under the heading again.
void write_section(Console& console, std::string_view heading,
                   std::span<const TestReport* const> reports);
// "\ntest result: ok. 8 passed; ... finished in 0.00s\n\n"
void write_summary(Console& console, const Counts& counts, double seconds);
// "NAME: test" a line, then the count line after an empty line (unless terse).
void write_listing(Console& console, std::span<const TestDescriptor* const> tests, bool terse);

}  // namespace harness
