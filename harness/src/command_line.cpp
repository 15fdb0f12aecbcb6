#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace harness {

namespace {

enum class Takes { nothing, value };

// One table feeds both the parser and the help screen.
struct OptionSpec {
  std::string_view long_name;
  char short_name = '\0';
  Takes takes = Takes::nothing;
  std::string_view value_hint;
  std::string_view help;
  bool hidden = false;        // accepted, not shown
  bool experimental = false;  // refused: this build offers no experimental options
};

constexpr std::string_view experimental_switch = "enable-experimental";

constexpr std::array option_table{
    OptionSpec{"include-ignored", 0, Takes::nothing, "", "Run ignored and not ignored tests"},
    OptionSpec{"ignored", 0, Takes::nothing, "", "Run only ignored tests"},
    OptionSpec{"test", 0, Takes::nothing, "", "Run tests and not benchmarks"},
    OptionSpec{"bench", 0, Takes::nothing, "", "Run benchmarks instead of tests"},
    OptionSpec{"list", 0, Takes::nothing, "", "List all tests and benchmarks"},
    OptionSpec{"help", 'h', Takes::nothing, "", "Display this message"},
    OptionSpec{"logfile", 0, Takes::value, "PATH", "Write logs to the specified file (deprecated)"},
    OptionSpec{"no-capture", 0, Takes::nothing, "",
               "Do not capture the tests' standard output and error; let them print directly"},
    OptionSpec{"nocapture", 0, Takes::nothing, "", "Deprecated, use `--no-capture`", true},
    OptionSpec{"test-threads", 0, Takes::value, "n_threads",
               "Number of threads used for running tests in parallel"},
    OptionSpec{"skip", 0, Takes::value, "FILTER",
               "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{"quiet", 'q', Takes::nothing, "",
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{"exact", 0, Takes::nothing, "", "Exactly match filters rather than by substring"},
    OptionSpec{"color", 0, Takes::value, "auto|always|never",
               "Colour the output: auto (the default) colours when standard output is a terminal "
               "and the tests run one at a time; always; never"},
    OptionSpec{"format", 0, Takes::value, "pretty|terse",
               "Output format: pretty (the default) shows one line per test, terse one "
               "character per test"},
    OptionSpec{"show-output", 0, Takes::nothing, "", "Show captured stdout of successful tests"},
    // Experimental options: refused, each with a message that names it.
    OptionSpec{"fail-fast", 0, Takes::nothing, "", "Don't start new tests after the first failure",
               false, true},
    OptionSpec{"report-time", 0, Takes::nothing, "", "Show the execution time of each test", false,
               true},
    OptionSpec{"ensure-time", 0, Takes::nothing, "",
               "Treat exceeding a test's execution-time limit as a failure", false, true},
    OptionSpec{"shuffle", 0, Takes::nothing, "", "Run tests in random order", false, true},
    OptionSpec{"shuffle-seed", 0, Takes::value, "SEED",
               "Run tests in random order, shuffled with SEED", false, true},
    OptionSpec{"force-run-in-process", 0, Takes::nothing, "", "Run the tests inside this process",
               false, true},
    OptionSpec{"exclude-expected-failures", 0, Takes::nothing, "",
               "Leave out the tests that are expected to fail", false, true},
    OptionSpec{experimental_switch, 0, Takes::nothing, "", "Enable the experimental options", false,
               true},
};

const OptionSpec* find_long(std::string_view name) {
  for (const auto& spec : option_table)
    if (spec.long_name == name) return &spec;
  return nullptr;
}

const OptionSpec* find_short(char name) {
  for (const auto& spec : option_table)
    if (spec.short_name != '\0' && spec.short_name == name) return &spec;
  return nullptr;
}

std::string refuse_experimental(std::string_view written) {
  if (written == experimental_switch)
    return "the option `--" + std::string(written) +
           "` would enable the experimental options, which this build does not offer";
  return "the option `--" + std::string(written) + "` is experimental: it needs `--" +
         std::string(experimental_switch) + "`, which this build does not offer";
}

// Applies one recognised option (and its value) to `options`.
std::expected<void, std::string> apply(Options& options, const OptionSpec& spec,
                                       std::string_view value) {
  const std::string_view name = spec.long_name;
  if (spec.experimental) return std::unexpected(refuse_experimental(name));
  if (name == "include-ignored") options.include_ignored = true;
  else if (name == "ignored") options.ignored_only = true;
  else if (name == "test") options.run_tests = true;
  else if (name == "bench") {
    // Handled by the caller: --bench alone leaves no test to run.
  }
  else if (name == "list") options.list = true;
  else if (name == "help") options.help = true;
  else if (name == "logfile") options.logfile = std::string(value);
  else if (name == "no-capture" || name == "nocapture") options.no_capture = true;
  else if (name == "skip") options.skip.emplace_back(value);
  else if (name == "quiet") options.format = OutputFormat::terse;
  else if (name == "exact") options.exact = true;
  else if (name == "show-output") options.show_output = true;
  else if (name == "test-threads") {
    auto count = parse_count(value);
    if (!count)
      return std::unexpected(
          "argument for --test-threads must be a number > 0 (error: " + count.error() + ")");
    if (*count == 0) return std::unexpected("argument for --test-threads must not be 0");
    options.test_threads = *count;
  } else if (name == "color") {
    if (value == "auto") options.color = ColorChoice::automatic;
    else if (value == "always") options.color = ColorChoice::always;
    else if (value == "never") options.color = ColorChoice::never;
    else
      return std::unexpected("argument for --color must be auto, always, or never (was " +
                             std::string(value) + ")");
  } else if (name == "format") {
    if (value == "pretty") options.format = OutputFormat::pretty;
    else if (value == "terse") options.format = OutputFormat::terse;
    else if (value == "json" || value == "junit")
      return std::unexpected(refuse_experimental("format=" + std::string(value)));
    else
      return std::unexpected("argument for --format must be pretty, terse, json or junit (was " +
                             std::string(value) + ")");
  }
  return {};
}

// Appends `words` broken into lines of at most 80 columns, continuation lines indented to
// `column`; the first line continues the text already written at that column.
void append_wrapped(std::string& text, std::string_view words, std::size_t column) {
  constexpr std::size_t width = 80;
  std::size_t used = column;
  bool first = true;
  while (!words.empty()) {
    const auto space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    if (!first && used + 1 + word.size() > width) {
      text += '\n';
      text.append(column, ' ');
      used = column;
    } else if (!first) {
      text += ' ';
      ++used;
    }
    text += word;
    used += word.size();
    first = false;
  }
  text += '\n';
}

}  // namespace

std::expected<std::size_t, std::string> parse_count(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot read a number from an empty text"));
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  // `end` bounds the digits: the view need not be terminated.
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range)
    return std::unexpected(std::string("number too large to fit in the target type"));
  if (error != std::errc{} || stop != end)
    return std::unexpected("`" + std::string(text) + "` is not a decimal number");
  return value;
}

std::expected<Options, std::string> parse_command_line(std::span<const std::string_view> args) {
  Options options;
  bool bench_only = false;
  bool tests_requested = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      for (++i; i < args.size(); ++i) options.filters.emplace_back(args[i]);
      break;
    }
    const OptionSpec* spec = nullptr;
    std::string_view written;
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--")) {
      written = arg.substr(2);
      if (auto equals = written.find('='); equals != std::string_view::npos) {
        inline_value = written.substr(equals + 1);
        written = written.substr(0, equals);
      }
      spec = find_long(written);
      if (spec == nullptr)
        return std::unexpected("unrecognized option `--" + std::string(written) + "`");
    } else if (arg.size() >= 2 && arg[0] == '-') {
      if (arg.size() == 2) spec = find_short(arg[1]);
      if (spec == nullptr) return std::unexpected("unrecognized option `" + std::string(arg) + "`");
    } else {
      options.filters.emplace_back(arg);
      continue;
    }
    std::string_view value;
    if (spec->takes == Takes::value) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else if (!spec->experimental) {
        return std::unexpected("option `--" + std::string(spec->long_name) +
                               "` needs an argument (" + std::string(spec->value_hint) + ")");
      }
    } else if (inline_value && !spec->experimental) {
      return std::unexpected("option `--" + std::string(spec->long_name) +
                             "` does not take an argument");
    }
    if (auto applied = apply(options, *spec, value); !applied)
      return std::unexpected(applied.error());
    if (spec->long_name == "bench") bench_only = true;
    if (spec->long_name == "test") tests_requested = true;
  }
  if (options.include_ignored && options.ignored_only)
    return std::unexpected(
        std::string("the options --include-ignored and --ignored are mutually exclusive"));
  options.run_tests = !bench_only || tests_requested;
  return options;
}

std::string help_text(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text +=
      " [OPTIONS] [FILTERS...]\n"
      "\n"
      "Runs the tests registered in this program and reports each result and a summary.\n"
      "\n"
      "With FILTERS, only the tests whose full name contains at least one of them run (with\n"
      "--exact: whose name equals one of them); --skip leaves out the tests it matches in the\n"
      "same way. Tests start in name order and run in parallel on worker threads, one test\n"
      "per thread at a time: --test-threads sets how many, else LINK_TEST_THREADS, else the\n"
      "number of processors. Each test's output is captured and shown only when it fails\n"
      "(and with --show-output when it passes); --no-capture, or LINK_TEST_NOCAPTURE set to\n"
      "anything but 0, lets it print directly. LINK_BACKTRACE=1 adds a backtrace to a\n"
      "failure report.\n"
      "\n"
      "The exit status is 0 when every selected test passed and 101 otherwise.\n"
      "\n"
      "Options:\n";
  for (const auto& spec : option_table) {
    if (spec.hidden || spec.experimental) continue;
    std::string left = "      --";
    if (spec.short_name != '\0') {
      left[2] = '-';
      left[3] = spec.short_name;
      left[4] = ',';
    }
    left += spec.long_name;
    if (spec.takes == Takes::value) {
      left += ' ';
      left += spec.value_hint;
    }
    constexpr std::size_t help_column = 30;
    if (left.size() + 2 > help_column) {
      text += left + "\n" + std::string(help_column, ' ');
    } else {
      text += left + std::string(help_column - left.size(), ' ');
    }
    append_wrapped(text, spec.help, help_column);
  }
  text +=
      "\n"
      "This build refuses the experimental options (--fail-fast, --report-time, --ensure-time,\n"
      "--shuffle, --shuffle-seed SEED, --force-run-in-process, --exclude-expected-failures,\n"
      "--format json|junit and --enable-experimental).\n";
  return text;
}

}  // namespace harness
