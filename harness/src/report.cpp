/*
 * Writes the fixed texts of a run to a Console, in pieces so that only the status words and marks
 * are coloured. A pretty result line takes two calls, the start and then the word, so that the
 * caller can show the name while the test still runs. The functions keep no state and do not look
 * at write errors; both are left to the caller.
 */
#include "report.hpp"

#include <cstdio>

namespace harness {

namespace {

// Only a count of 1 goes without the "s": 0 gives "0 tests".
std::string plural(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += 's';
  return text;
}

}  // namespace

void write_header(Console& console, std::size_t test_count) {
  console.write("\nrunning " + plural(test_count, "test") + "\n");
}

void write_result_start(Console& console, std::string_view name) {
  console.write("test ");
  console.write(name);
  console.write(" ... ");
}

void write_result_word(Console& console, const TestReport& report) {
  switch (report.status) {
    case Status::ok: console.write("ok", Color::green); break;
    case Status::failed: console.write("FAILED", Color::red); break;
    case Status::ignored:
      console.write("ignored", Color::yellow);
      if (report.test->ignore_message) {
        console.write(", ");
        console.write(*report.test->ignore_message);
      }
      break;
  }
  console.write("\n");
}

// Writes no line end: the caller breaks the rows.
void write_terse_mark(Console& console, Status status) {
  switch (status) {
    case Status::ok: console.write(".", Color::green); break;
    case Status::failed: console.write("F", Color::red); break;
    case Status::ignored: console.write("i", Color::yellow); break;
  }
}

void write_section(Console& console, std::string_view heading,
                   std::span<const TestReport* const> reports) {
  console.write("\n");
  console.write(heading);
  console.write(":\n");
  for (const TestReport* report : reports) {
    // A test without output gets no block here, but the list below still names it.
    if (report->output.empty()) continue;
    console.write("---- ");
    console.write(report->test->name);
    console.write(" stdout ----\n");
    console.write(report->output);
    // back() needs a non-empty text, which the check above ensures.
    if (report->output.back() != '\n') console.write("\n");
  }
  console.write("\n");
  console.write(heading);
  console.write(":\n");
  for (const TestReport* report : reports) {
    console.write("    ");
    console.write(report->test->name);
    console.write("\n");
  }
}

void write_summary(Console& console, const Counts& counts, double seconds) {
  console.write("\ntest result: ");
  if (counts.failed == 0) console.write("ok", Color::green);
  else console.write("FAILED", Color::red);
  char time[64];
  // snprintf cuts off what does not fit, so a huge value cannot overrun the buffer.
  std::snprintf(time, sizeof time, "%.2f", seconds);
  console.write(". " + std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) +
                " failed; " + std::to_string(counts.ignored) + " ignored; " +
                std::to_string(counts.measured) + " measured; " +
                std::to_string(counts.filtered_out) + " filtered out; finished in " + time +
                "s\n\n");
}

void write_listing(Console& console, std::span<const TestDescriptor* const> tests, bool terse) {
  for (const TestDescriptor* test : tests) {
    console.write(test->name);
    console.write(": test\n");
  }
  if (terse) return;
  if (!tests.empty()) console.write("\n");
  // The benchmark count is fixed at 0, since the listing is given tests only.
  console.write(plural(tests.size(), "test") + ", " + plural(0, "benchmark") + "\n");
}

}  // namespace harness
