// The run: selection, worker threads, capture, and the report of each result.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "command_line.hpp"
#include "console.hpp"
#include "context.hpp"
#include "harness/harness.hpp"
#include "platform.hpp"
#include "report.hpp"

namespace harness {

namespace {

// After this many marks record() ends the row with a count, such as " 88/200".
constexpr std::size_t terse_marks_per_line = 88;

// Without `exact` a filter may match anywhere in the name, so an empty filter matches every test.
bool name_matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

// An empty list matches nothing. For the filters, where no filter means every test, the caller has
// to check for that first.
bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  for (const auto& filter : filters)
    if (name_matches(name, filter, exact)) return true;
  return false;
}

struct Selected {
  const TestDescriptor* test;
  bool run;  // false: reported as ignored without running
};

// The tests to report, in name order, and how many were left out.
std::vector<Selected> select_tests(std::span<const TestDescriptor* const> registry,
                                   const Options& options, std::size_t& filtered_out) {
  // Sorts a copy of the pointers, as the registry is read-only.
  std::vector<const TestDescriptor*> sorted(registry.begin(), registry.end());
  std::ranges::sort(sorted, {}, &TestDescriptor::name);
  std::vector<Selected> selected;
  for (const TestDescriptor* test : sorted) {
    // This registry holds no benchmarks: with --bench alone nothing is left to run.
    if (!options.run_tests) continue;
    if (!options.filters.empty() && !matches_any(test->name, options.filters, options.exact))
      continue;
    // Comes after the filters, so a skip wins over a filter that matches the same name.
    if (matches_any(test->name, options.skip, options.exact)) continue;
    if (options.ignored_only && !test->ignored) continue;
    // Without either option an ignored test stays selected with `run` false, so that it is still
    // reported and listed.
    const bool run = !test->ignored || options.ignored_only || options.include_ignored;
    selected.push_back({test, run});
  }
  // Counts whatever the loop dropped, including tests that are not ignored under ignored_only: 10
  // registered and 3 selected give 7.
  filtered_out = registry.size() - selected.size();
  return selected;
}

// Settles a finished test against what it was expected to do.
Status settle(const TestDescriptor& test, bool failed, const std::string& failure_message,
              std::string& output) {
  // A failure that was expected counts as ok. The breaks lead to the note at the end, which is
  // reached only when a test that should have failed passed.
  switch (test.expect_failure) {
    case ExpectFailure::no: return failed ? Status::failed : Status::ok;
    case ExpectFailure::yes:
      if (failed) return Status::ok;
      break;
    case ExpectFailure::yes_with_message:
      if (failed && failure_message.find(test.expected_message) != std::string::npos)
        return Status::ok;
      // The failure came, but for another reason than the expected one. The notes go into the
      // test's output, so that the failures section shows both texts.
      if (failed) {
        output += "note: the failure message did not contain the expected text\n";
        output += "      failure message: `" + failure_message + "`\n";
        output += "        expected text: `" + std::string(test.expected_message) + "`\n";
        return Status::failed;
      }
      break;
  }
  output += "note: test did not fail as expected\n";
  return Status::failed;
}

// Runs one test on the calling thread, capturing its output unless `capture` is off.
TestReport run_test(const TestDescriptor& test, unsigned thread_number, bool capture,
                    RunSettings& settings) {
  platform::set_current_thread_name(test.name);
  std::ostringstream buffer;
  // The context lives on this thread's stack, so current_test may point to it only until this
  // function returns. With capture off, output goes straight to the standard streams, and the
  // buffer stays empty.
  TestContext context{.test_name = test.name,
                      .thread_number = thread_number,
                      .output = capture ? static_cast<std::ostream*>(&buffer) : &std::cout,
                      .report = capture ? static_cast<std::ostream*>(&buffer) : &std::cerr,
                      .capture = capture ? buffer.rdbuf() : nullptr,
                      .run = &settings,
                      .expected_to_fail = test.expect_failure != ExpectFailure::no,
                      .failure_message = {}};
  current_test = &context;
  bool failed = false;
  // An exception that left the thread's function would end the whole process, so each way a test
  // can fail is turned into a flag here, with a message for settle() to compare.
  try {
    TestResult result = test.function();
    if (!result) {
      failed = true;
      context.failure_message = result.error();
      *context.report << result.error() << '\n';
    }
  } catch (const TestFailure&) {
    // Sets the flag alone: settle() gets whatever failure_message held when the exception was
    // thrown.
    failed = true;
  } catch (const std::exception& error) {
    failed = true;
    context.failure_message = std::string("the test ended with an exception: ") + error.what();
    write_failure_report({}, context.failure_message);
  } catch (...) {
    failed = true;
    context.failure_message = "the test ended with an exception of unknown type";
    write_failure_report({}, context.failure_message);
  }
  // Cleared only after the handlers above have written their reports, and before the context goes
  // out of scope.
  current_test = nullptr;
  context.report->flush();
  TestReport report{.test = &test, .status = Status::ok, .output = std::move(buffer).str()};
  // settle() may append notes to report.output, so it runs once the captured text has been moved
  // there.
  report.status = settle(test, failed, context.failure_message, report.output);
  return report;
}

// What test_main has worked out from the options, the environment and the terminal, so that Run
// need not look at those sources again.
struct RunConfig {
  std::size_t threads = 1;
  bool capture = true;
  bool color = false;
  bool backtrace = false;
};

// One run over the selected tests: owns the console, the settings the tests share, and
// every result until the summary is written.
class Run {
 public:
  // `options` is kept by reference and `log` by pointer, so both must outlive the Run. A null
  // `log` means that no log is written.
  Run(const Options& options, const RunConfig& config, std::vector<Selected> tests,
      std::size_t filtered_out, Console* log)
      : options_(options),
        config_(config),
        tests_(std::move(tests)),
        console_(stdout, config.color),
        log_(log) {
    counts_.filtered_out = filtered_out;
    settings_.backtrace = config.backtrace;
    // One slot for each selected test, filled by index: the sections come out in name order,
    // whatever order the tests finish in.
    reports_.resize(tests_.size());
  }

  int execute() {
    write_header(console_, tests_.size());
    const auto start = std::chrono::steady_clock::now();
    run_all();
    // Ends the last row of marks. With 88 tests the row has just been ended by its count, and this
    // adds an empty line.
    if (terse() && !tests_.empty()) console_.write("\n");
    write_sections();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    write_summary(console_, counts_, elapsed.count());
    console_.flush();
    // A write error decides the exit code even when every test passed, because the report did not
    // get out whole.
    if (const std::string& error = output_error(); !error.empty()) {
      std::cerr << "error: io error when listing tests: " << error << '\n';
      return exit_tests_failed;
    }
    return counts_.failed == 0 ? exit_success : exit_tests_failed;
  }

 private:
  // A result on its way from a worker to the thread that runs run_all(); `index` is the test's
  // place in tests_, workers and reports_.
  struct Finished {
    std::size_t index;
    TestReport report;
  };

  bool terse() const { return options_.format == OutputFormat::terse; }

  // The first write error of standard output, else of the log file; empty while there is none.
  // After one, no further test starts.
  const std::string& output_error() const {
    // Without a log file the console's error is the answer, empty or not.
    if (!console_.error().empty() || log_ == nullptr) return console_.error();
    return log_->error();
  }
  // With one worker no other result can come between the start of a line and its word, so the name
  // can be written before the test runs.
  bool serial_pretty() const { return config_.threads == 1 && !terse(); }

  // The calling thread starts the workers, waits for them and does all the recording, so the
  // counts, the reports and both consoles need no lock. Workers hand over their results through
  // finished_, under mutex_.
  void run_all() {
    std::vector<std::thread> workers(tests_.size());
    std::size_t next = 0;
    std::size_t running = 0;
    unsigned spawned = 0;
    while (true) {
      // Tops the workers up to the limit. After a write error it starts nothing more, but the
      // tests already running are still collected below.
      while (running < config_.threads && next < tests_.size() && output_error().empty()) {
        const std::size_t index = next++;
        const TestDescriptor& test = *tests_[index].test;
        // An ignored test takes no thread and does not count as running.
        if (!tests_[index].run) {
          record(index, TestReport{.test = &test, .status = Status::ignored, .output = {}});
          continue;
        }
        if (serial_pretty()) {
          write_result_start(console_, test.name);
          // Without the flush the name could stay in the buffer until the test is over.
          console_.flush();
        }
        ++running;
        // Each test gets a thread of its own, numbered from 1 in starting order. `test` refers to
        // the registered descriptor, not to a local, so it stays valid when the loop moves on.
        workers[index] = std::thread([this, index, &test, number = ++spawned] {
          TestReport report = run_test(test, number, config_.capture, settings_);
          // Taken only after the test has run, so that the lock never holds up other tests.
          std::lock_guard lock(mutex_);
          finished_.push_back({index, std::move(report)});
          done_.notify_one();
        });
      }
      // Nothing runs and the loop above started nothing: either all tests are done or the output
      // failed. Waiting now would never end.
      if (running == 0) break;
      std::deque<Finished> batch;
      {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !finished_.empty(); });
        // Takes every waiting result at once, so that joining and writing happen without the lock
        // and other workers can hand in theirs meanwhile.
        batch.swap(finished_);
      }
      for (auto& finished : batch) {
        // Handing over the result is the last thing a worker does, so this wait is short. A thread
        // left unjoined would end the process when `workers` is destroyed.
        workers[finished.index].join();
        --running;
        record(finished.index, std::move(finished.report));
      }
    }
  }

  // Counts a result and writes its line (or mark) and its log line.
  void record(std::size_t index, TestReport report) {
    switch (report.status) {
      case Status::ok: ++counts_.passed; break;
      case Status::failed: ++counts_.failed; break;
      case Status::ignored: ++counts_.ignored; break;
    }
    if (terse()) {
      write_terse_mark(console_, report.status);
      // With 200 tests the 88th mark is followed by " 88/200" and a line end, the 176th by "
      // 176/200".
      if (++marks_ % terse_marks_per_line == 0)
        console_.write(" " + std::to_string(marks_) + "/" + std::to_string(tests_.size()) + "\n");
    } else {
      // In serial pretty mode run_all() has already written the start of the line, except for
      // ignored tests, which never reach that point.
      if (!serial_pretty() || report.status == Status::ignored)
        write_result_start(console_, report.test->name);
      write_result_word(console_, report);
    }
    console_.flush();
    if (log_ != nullptr) {
      // Indexed by the Status value, so the words must stay in the order of its enumerators.
      static constexpr std::string_view words[] = {"ok", "failed", "ignored"};
      log_->write(words[static_cast<int>(report.status)]);
      log_->write(" ");
      log_->write(report.test->name);
      log_->write("\n");
      log_->flush();
    }
    // Comes last, since the move leaves `report` without its output.
    reports_[index] = std::move(report);
  }

  void write_sections() {
    std::vector<const TestReport*> successes;
    std::vector<const TestReport*> failures;
    for (const auto& report : reports_) {
      if (report.test == nullptr) continue;  // never started: the console failed first
      if (report.status == Status::ok) successes.push_back(&report);
      if (report.status == Status::failed) failures.push_back(&report);
    }
    // Output of passed tests is shown only on request; failures are always shown.
    if (options_.show_output && !successes.empty()) write_section(console_, "successes", successes);
    if (!failures.empty()) write_section(console_, "failures", failures);
  }

  const Options& options_;
  RunConfig config_;
  std::vector<Selected> tests_;
  Console console_;
  Console* log_;
  // Every test's context points here, so it must stay in place until the last worker is joined.
  RunSettings settings_;
  Counts counts_;
  std::vector<TestReport> reports_;
  // Terse marks written so far, ignored tests included.
  std::size_t marks_ = 0;

  // Guards finished_, which the workers fill and run_all() empties.
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Finished> finished_;
};

int refuse(std::string_view message) {
  std::cerr << "error: " << message << '\n';
  return exit_tests_failed;
}

// Ends a run that only printed (help, listing): 0, or 101 when the output failed.
int finish_printing(Console& console) {
  console.flush();
  if (console.error().empty()) return exit_success;
  return refuse("io error when listing tests: " + console.error());
}

}  // namespace

int test_main(std::span<const std::string_view> args,
              std::span<const TestDescriptor* const> registry) {
  // The first argument is the program's name and is not parsed. An empty list is handled apart, as
  // front() and subspan(1) both need an element.
  const std::string_view program = args.empty() ? std::string_view("...") : args.front();
  auto parsed = parse_command_line(args.empty() ? args : args.subspan(1));
  if (!parsed) return refuse(parsed.error());
  const Options& options = *parsed;
  if (options.logfile) std::cerr << "warning: `--logfile` is deprecated\n";

  Console console(stdout, false);
  if (options.help) {
    console.write(help_text(program));
    return finish_printing(console);
  }
  std::size_t filtered_out = 0;
  std::vector<Selected> selected = select_tests(registry, options, filtered_out);
  if (options.list) {
    std::vector<const TestDescriptor*> listed;
    listed.reserve(selected.size());
    for (const auto& s : selected) listed.push_back(s.test);
    write_listing(console, listed, options.format == OutputFormat::terse);
    return finish_printing(console);
  }

  RunConfig config;
  const auto threads_variable = platform::environment("LINK_TEST_THREADS");
  // A bad value in the variable ends the run with a message instead of falling back to the
  // processor count.
  auto threads =
      worker_threads(options.test_threads, threads_variable, platform::processor_count());
  if (!threads) return refuse(threads.error());
  config.threads = *threads;
  const auto no_capture = platform::environment("LINK_TEST_NOCAPTURE");
  // Any value but "0" turns capture off. The variable cannot turn it back on once the option has
  // turned it off.
  config.capture = !options.no_capture && !(no_capture && *no_capture != "0");
  const auto backtrace = platform::environment("LINK_BACKTRACE");
  config.backtrace = backtrace && *backtrace != "0";
  switch (options.color) {
    case ColorChoice::always: config.color = true; break;
    case ColorChoice::never: config.color = false; break;
    case ColorChoice::automatic:
      // Automatic colour needs a terminal and a single worker; `always` colours in other cases
      // too.
      config.color = platform::stdout_is_terminal() && config.threads == 1;
      break;
  }

  // Declared before the log and the run, so that the file is closed only after both are gone. It
  // is opened here because no worker has started yet.
  platform::File log_file;
  if (options.logfile) {
    auto opened = platform::open_for_writing(*options.logfile);
    if (!opened) return refuse("io error when listing tests: " + opened.error());
    log_file = std::move(*opened);
  }
  // Without a log file this wraps a null pointer, and the run is then given nullptr instead of it.
  Console log(log_file.get(), false);
  // With capture on, what tests write to std::cout, std::cerr and std::clog is theirs too.
  std::optional<StreamRouting> routing;
  // Set up before the run and destroyed after it, so the routing is in place for as long as any
  // test runs.
  if (config.capture) routing.emplace();
  Run run(options, config, std::move(selected), filtered_out, options.logfile ? &log : nullptr);
  return run.execute();
}

int test_main(int argc, char** argv, std::span<const TestDescriptor* const> registry) {
  platform::prepare_console();
  const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
  // The views point into `arguments`, which lives until the run has returned.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return test_main(views, registry);
}

}  // namespace harness
