/*
 * Turns the program's arguments into an Options value, or into the text of an error, and renders
 * the help screen. Both read the same constexpr table: the parser looks a written name up there,
 * settles whether the option gets a value, and hands the row to `apply`, which sets a field or
 * refuses. Parsing stops at the first error; what depends on several options together, such as
 * --test with --bench, is settled after the loop. The thread count falls back from the option to
 * an environment variable to the processor count, and one number reader serves both texts.
 */
#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace harness {

namespace {

// Every option the harness knows; the parser dispatches on it with a switch, so an option
// added to the table without its case is a compiler warning.
enum class OptionId {
  include_ignored,
  ignored,
  test,
  bench,
  list,
  help,
  logfile,
  no_capture,
  nocapture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  fail_fast,
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  force_run_in_process,
  exclude_expected_failures,
  enable_experimental,
};

enum class Takes { nothing, value };

enum class Shown {
  in_help,       // listed under "Options:"
  hidden,        // accepted, not shown
  experimental,  // refused: this build offers no experimental options; named in the help's
                 // closing sentence
};

// One table feeds the parser, the refusals of experimental options and the help screen.
struct OptionSpec {
  OptionId id;
  std::string_view long_name;
  // '\0' means the option has no short form; `find_short` and the help screen both test for it.
  char short_name = '\0';
  Takes takes = Takes::nothing;
  std::string_view value_hint;
  // Split at spaces and wrapped again by the help screen, so the literals carry no line breaks.
  std::string_view help;
  Shown shown = Shown::in_help;
  std::string_view experimental_values = {};  // values refused as experimental, '|' between
};

constexpr std::array option_table{
    OptionSpec{OptionId::include_ignored, "include-ignored", 0, Takes::nothing, "",
               "Run ignored and not ignored tests"},
    OptionSpec{OptionId::ignored, "ignored", 0, Takes::nothing, "", "Run only ignored tests"},
    OptionSpec{OptionId::test, "test", 0, Takes::nothing, "", "Run tests and not benchmarks"},
    OptionSpec{OptionId::bench, "bench", 0, Takes::nothing, "", "Run benchmarks instead of tests"},
    OptionSpec{OptionId::list, "list", 0, Takes::nothing, "", "List all tests and benchmarks"},
    OptionSpec{OptionId::help, "help", 'h', Takes::nothing, "", "Display this message"},
    OptionSpec{OptionId::logfile, "logfile", 0, Takes::value, "PATH",
               "Write logs to the specified file (deprecated)"},
    OptionSpec{OptionId::no_capture, "no-capture", 0, Takes::nothing, "",
               "Do not capture the tests' standard output and error; let them print directly"},
    OptionSpec{OptionId::nocapture, "nocapture", 0, Takes::nothing, "",
               "Deprecated, use `--no-capture`", Shown::hidden},
    OptionSpec{OptionId::test_threads, "test-threads", 0, Takes::value, "n_threads",
               "Number of threads used for running tests in parallel"},
    OptionSpec{OptionId::skip, "skip", 0, Takes::value, "FILTER",
               "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{OptionId::quiet, "quiet", 'q', Takes::nothing, "",
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{OptionId::exact, "exact", 0, Takes::nothing, "",
               "Exactly match filters rather than by substring"},
    OptionSpec{OptionId::color, "color", 0, Takes::value, "auto|always|never",
               "Colour the output: auto (the default) colours when standard output is a terminal "
               "and the tests run one at a time; always; never"},
    OptionSpec{OptionId::format, "format", 0, Takes::value, "pretty|terse",
               "Output format: pretty (the default) shows one line per test, terse one "
               "character per test",
               Shown::in_help, "json|junit"},
    OptionSpec{OptionId::show_output, "show-output", 0, Takes::nothing, "",
               "Show captured stdout of successful tests"},
    OptionSpec{OptionId::fail_fast, "fail-fast", 0, Takes::nothing, "",
               "Don't start new tests after the first failure", Shown::experimental},
    OptionSpec{OptionId::report_time, "report-time", 0, Takes::nothing, "",
               "Show the execution time of each test", Shown::experimental},
    OptionSpec{OptionId::ensure_time, "ensure-time", 0, Takes::nothing, "",
               "Treat exceeding a test's execution-time limit as a failure", Shown::experimental},
    OptionSpec{OptionId::shuffle, "shuffle", 0, Takes::nothing, "", "Run tests in random order",
               Shown::experimental},
    OptionSpec{OptionId::shuffle_seed, "shuffle-seed", 0, Takes::value, "SEED",
               "Run tests in random order, shuffled with SEED", Shown::experimental},
    OptionSpec{OptionId::force_run_in_process, "force-run-in-process", 0, Takes::nothing, "",
               "Run the tests inside this process", Shown::experimental},
    OptionSpec{OptionId::exclude_expected_failures, "exclude-expected-failures", 0, Takes::nothing,
               "", "Leave out the tests that are expected to fail", Shown::experimental},
    OptionSpec{OptionId::enable_experimental, "enable-experimental", 0, Takes::nothing, "",
               "Enable the experimental options", Shown::experimental},
};

// One row per option, in the order of OptionId.
static_assert([] {
  for (std::size_t i = 0; i < option_table.size(); ++i)
    if (option_table[i].id != static_cast<OptionId>(i)) return false;
  return true;
}());

// Indexing by OptionId works because the assertion above ties each row's position to its id.
constexpr std::string_view experimental_switch =
    option_table[static_cast<std::size_t>(OptionId::enable_experimental)].long_name;

// Matches the whole name, so an abbreviation such as `--thr` finds nothing. The pointer refers to
// the static table and stays valid for the whole run.
const OptionSpec* find_long(std::string_view name) {
  for (const auto& spec : option_table)
    if (spec.long_name == name) return &spec;
  return nullptr;
}

const OptionSpec* find_short(char name) {
  // Rows without a short form are passed over explicitly; otherwise a '\0' after the dash would
  // match the first of them.
  for (const auto& spec : option_table)
    if (spec.short_name != '\0' && spec.short_name == name) return &spec;
  return nullptr;
}

// True when `value` is one of the '|'-separated `values`.
bool is_one_of(std::string_view value, std::string_view values) {
  while (!values.empty()) {
    // Without a bar, `find` gives npos, `substr(0, npos)` takes the rest, and the loop ends after
    // this round. For "junit" in "json|junit" the first round compares "json", the second "junit".
    const auto bar = values.find('|');
    if (values.substr(0, bar) == value) return true;
    values = bar == std::string_view::npos ? std::string_view() : values.substr(bar + 1);
  }
  return false;
}

// `written` is the text to quote after the dashes, not necessarily an option's name: a refused
// format arrives as "format=json". The enabling switch has its own wording, since telling the user
// that it needs itself would make no sense.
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
  switch (spec.id) {
    case OptionId::include_ignored: options.include_ignored = true; break;
    case OptionId::ignored: options.ignored_only = true; break;
    case OptionId::test:
    case OptionId::bench: break;  // the caller weighs them together
    case OptionId::list: options.list = true; break;
    case OptionId::help: options.help = true; break;
    case OptionId::logfile: options.logfile = std::string(value); break;
    case OptionId::no_capture:
    case OptionId::nocapture: options.no_capture = true; break;
    case OptionId::skip: options.skip.emplace_back(value); break;
    // Shares its field with --format, so the later of the two wins: `--quiet --format=pretty` ends
    // as pretty.
    case OptionId::quiet: options.format = OutputFormat::terse; break;
    case OptionId::exact: options.exact = true; break;
    case OptionId::show_output: options.show_output = true; break;
    case OptionId::test_threads: {
      auto count = parse_count(value);
      if (!count)
        return std::unexpected(
            "argument for --test-threads must be a number > 0 (error: " + count.error() + ")");
      // `parse_count` accepts 0 as a number, so zero is refused here, with its own message.
      if (*count == 0) return std::unexpected("argument for --test-threads must not be 0");
      options.test_threads = *count;
      break;
    }
    case OptionId::color:
      if (value == "auto") options.color = ColorChoice::automatic;
      else if (value == "always") options.color = ColorChoice::always;
      else if (value == "never") options.color = ColorChoice::never;
      else
        return std::unexpected("argument for --color must be auto, always, or never (was " +
                               std::string(value) + ")");
      break;
    case OptionId::format:
      // Tested before the accepted values, so that "json" gets the refusal for experimental values
      // and not the message for an unknown format.
      if (is_one_of(value, spec.experimental_values))
        return std::unexpected(refuse_experimental("format=" + std::string(value)));
      if (value == "pretty") options.format = OutputFormat::pretty;
      else if (value == "terse") options.format = OutputFormat::terse;
      else
        return std::unexpected("argument for --format must be pretty, terse, json or junit (was " +
                               std::string(value) + ")");
      break;
    // These options are refused whatever their value, which may be empty here because the parser
    // lets a missing one through for them.
    case OptionId::fail_fast:
    case OptionId::report_time:
    case OptionId::ensure_time:
    case OptionId::shuffle:
    case OptionId::shuffle_seed:
    case OptionId::force_run_in_process:
    case OptionId::exclude_expected_failures:
    case OptionId::enable_experimental: return std::unexpected(refuse_experimental(spec.long_name));
  }
  return {};
}

// What the help's closing sentence names: the experimental options in table order, then the
// experimental values of the accepted ones, then the switch that would enable them all.
std::vector<std::string> experimental_items() {
  std::vector<std::string> items;
  for (const auto& spec : option_table) {
    // The switch is experimental too, but it is held back here and appended after both loops, so
    // that it closes the list.
    if (spec.shown != Shown::experimental || spec.id == OptionId::enable_experimental) continue;
    // An item may contain a space, as in "--shuffle-seed SEED"; it remains one string, so wrapping
    // cannot split it.
    std::string item = "--" + std::string(spec.long_name);
    if (spec.takes == Takes::value) item += " " + std::string(spec.value_hint);
    items.push_back(std::move(item));
  }
  for (const auto& spec : option_table)
    if (!spec.experimental_values.empty())
      items.push_back("--" + std::string(spec.long_name) + " " +
                      std::string(spec.experimental_values));
  items.push_back("--" + std::string(experimental_switch));
  return items;
}

// The words of `text`, split at spaces.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto space = text.find(' ');
    // The views point into `text`, which must outlive them. Two spaces in a row yield an empty
    // word between them, while a single trailing space adds none.
    words.push_back(text.substr(0, space));
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  return words;
}

// Appends `words`, one space between them, broken into lines of at most `width` columns
// (a word longer than that stands alone); continuation lines are indented to `column`, and
// the first line continues the text already written at that column.
template <class Word>
void append_wrapped(std::string& text, std::span<const Word> words, std::size_t column,
                    std::size_t width) {
  // `used` is the column reached so far, counted in bytes. It starts at `column` because the
  // caller has already filled the line up to there.
  std::size_t used = column;
  bool first = true;
  for (const std::string_view word : words) {
    // The 1 is the space before the word. With width 80 and 76 columns used, a word of 3 gives 80
    // and fits; one of 4 gives 81 and moves to the next line. The first word is exempt, so an
    // overlong one does not leave an empty line before it.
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
  // Written even when there are no words, so the caller's line is ended in either case.
  text += '\n';
}

}  // namespace

// Accepts decimal digits and nothing else: `from_chars` skips no blanks and takes no plus sign,
// nor a minus sign for an unsigned type. The whole text must be consumed.
std::expected<std::size_t, std::string> parse_count(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot read a number from an empty text"));
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  // `end` bounds the digits: the view need not be terminated.
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comes before the general test, so a run of digits that overflows size_t is reported as too
  // large and not as malformed.
  if (error == std::errc::result_out_of_range)
    return std::unexpected(std::string("number too large to fit in the target type"));
  // `from_chars` succeeds on a leading number, so "12x" gives 12 with `stop` at the x; comparing
  // with `end` is what rejects it.
  if (error != std::errc{} || stop != end)
    return std::unexpected("`" + std::string(text) + "` is not a decimal number");
  return value;
}

std::expected<std::size_t, std::string> worker_threads(std::optional<std::size_t> option,
                                                       std::optional<std::string_view> variable,
                                                       std::size_t processors) {
  // Returned unchecked, since the parser has already refused 0. The variable is not even read in
  // this case, so a malformed one does no harm when the option is given.
  if (option) return *option;
  if (!variable) return processors;
  auto count = parse_count(*variable);
  // Zero counts as an error here as well; the order of the operands keeps a failed `count` from
  // being dereferenced.
  if (!count || *count == 0)
    return std::unexpected("the environment variable LINK_TEST_THREADS is `" +
                           std::string(*variable) + "`; it should be a positive integer");
  return *count;
}

std::expected<Options, std::string> parse_command_line(std::span<const std::string_view> args) {
  Options options;
  bool bench_only = false;
  bool tests_requested = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // Advances the outer index past the "--" and takes the remaining arguments as filters, even
      // those that begin with a dash.
      for (++i; i < args.size(); ++i) options.filters.emplace_back(args[i]);
      break;
    }
    const OptionSpec* spec = nullptr;
    std::string_view written;
    // Optional, to tell `--skip=` with its empty value from `--skip`, whose value is the next
    // argument.
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--")) {
      written = arg.substr(2);
      // Splits at the first '=' only, so `--skip=a=b` has the value "a=b".
      if (auto equals = written.find('='); equals != std::string_view::npos) {
        inline_value = written.substr(equals + 1);
        written = written.substr(0, equals);
      }
      spec = find_long(written);
      if (spec == nullptr)
        return std::unexpected("unrecognized option `--" + std::string(written) + "`");
    } else if (arg.size() >= 2 && arg[0] == '-') {
      // Short options cannot be combined: `-qh` is longer than two characters, leaves `spec` null
      // and is reported as unrecognised. A lone "-" does not reach this branch and becomes a
      // filter.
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
        // The next argument is consumed whatever it looks like: `--skip --exact` skips tests
        // matching "--exact" and does not turn exact matching on.
        value = args[++i];
      } else if (spec->shown != Shown::experimental) {
        return std::unexpected("option `--" + std::string(spec->long_name) +
                               "` needs an argument (" + std::string(spec->value_hint) + ")");
      }
    } else if (inline_value && spec->shown != Shown::experimental) {
      return std::unexpected("option `--" + std::string(spec->long_name) +
                             "` does not take an argument");
    }
    if (auto applied = apply(options, *spec, value); !applied)
      return std::unexpected(applied.error());
    if (spec->id == OptionId::bench) bench_only = true;
    if (spec->id == OptionId::test) tests_requested = true;
  }
  // Checked after the loop, so the order in which the two were written does not matter.
  if (options.include_ignored && options.ignored_only)
    return std::unexpected(
        std::string("the options --include-ignored and --ignored are mutually exclusive"));
  // False for --bench alone; with neither option, with --test, or with both, the tests run.
  options.run_tests = !bench_only || tests_requested;
  return options;
}

std::string help_text(std::string_view program) {
  constexpr std::size_t option_width = 80;     // the option list
  constexpr std::size_t paragraph_width = 88;  // the prose around it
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
    if (spec.shown != Shown::in_help) continue;
    // Six blanks leave room for a short form: overwriting positions 2 to 4 turns "      --help"
    // into "  -h, --help", and the long names stay aligned.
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
    // At least two blanks must separate the option from its help. "      --format pretty|terse"
    // has 27 characters and is padded to 30; "      --test-threads n_threads" already has 30, so
    // its help starts on the next line.
    if (left.size() + 2 > help_column) {
      text += left + "\n" + std::string(help_column, ' ');
    } else {
      text += left + std::string(help_column - left.size(), ' ');
    }
    // The vector from `words_of` is a temporary that lives until the end of this call, long enough
    // for the span over it.
    append_wrapped(text, std::span<const std::string_view>(words_of(spec.help)), help_column,
                   option_width);
  }
  // "... options (--a, --b SEED, --c and --d).": each item stays whole on its line.
  std::vector<std::string> sentence;
  for (const auto word : words_of("This build refuses the experimental options"))
    sentence.emplace_back(word);
  const std::vector<std::string> items = experimental_items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i];
    if (i == 0) item.insert(0, "(");
    // A comma follows each item but the last two, and "and" goes between those: three items read
    // "(--a, --b and --c).".
    if (i + 2 < items.size()) item += ",";
    if (i + 1 == items.size()) item += ").";
    sentence.push_back(std::move(item));
    if (i + 2 == items.size()) sentence.emplace_back("and");
  }
  text += '\n';
  append_wrapped(text, std::span<const std::string>(sentence), 0, paragraph_width);
  return text;
}

}  // namespace harness
