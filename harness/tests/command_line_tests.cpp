// The harness's command line in process: which argument lists give which options, and the
// message of every refused one. The command-line cases (expected/) keep the whole-output
// layout; these tables hold the parser's rules.
#define HARNESS_MODULE "harness::command_line_tests"
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "harness/harness.hpp"

namespace harness::command_line_tests {

// Every field of `options`, so that a failed comparison shows what differs.
std::string describe(const Options& options) {
  // Options are compared through this text, so a field added to Options has to be added here too,
  // or cases that differ in it alone would pass as equal.
  std::string text = "filters=" + debug(options.filters) + " skip=" + debug(options.skip);
  text += " exact=" + debug(options.exact) + " list=" + debug(options.list);
  text += " help=" + debug(options.help) + " include_ignored=" + debug(options.include_ignored);
  text += " ignored_only=" + debug(options.ignored_only) + " run_tests=" + debug(options.run_tests);
  text += " no_capture=" + debug(options.no_capture) + " show_output=" + debug(options.show_output);
  text += " format=" + std::string(options.format == OutputFormat::terse ? "terse" : "pretty");
  text += " color=";
  // Without a default, an enumerator added later leaves nothing after "color=" instead of a wrong
  // name.
  switch (options.color) {
    case ColorChoice::automatic: text += "auto"; break;
    case ColorChoice::always: text += "always"; break;
    case ColorChoice::never: text += "never"; break;
  }
  text += " test_threads=" + debug(options.test_threads) + " logfile=" + debug(options.logfile);
  return text;
}

// Taking a vector lets the tests pass a braced list, as in parse({option}).
std::expected<Options, std::string> parse(const std::vector<std::string_view>& args) {
  return parse_command_line(args);
}

// Names the case in a failure message, since one test goes through a whole table.
std::string label_of(const std::vector<std::string_view>& args) { return debug(args); }

// The default options but for the format, for the four spellings that ask for terse output.
Options terse() { return Options{.format = OutputFormat::terse}; }

// An expected value names only the fields that the arguments change; the others keep their
// defaults. This also shows that an option touches nothing but its own field.
HARNESS_TEST(accepted_command_lines_give_their_options) {
  struct Case {
    std::vector<std::string_view> args;
    Options expected;
  };
  // Where an option is repeated, the cases expect the last value to win, as with
  // "--test-threads=12", "--test-threads", "1", which gives 1. A repeated --skip adds to the list
  // instead, and "--bench" with "--test" gives the default in either order.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"cursor", "gap"}, {.filters = {"cursor", "gap"}}},
      {{"-"}, {.filters = {"-"}}},
      // "--" ends the options: what follows is a filter, whatever it looks like.
      {{"--exact", "--", "--list", "-q", "--"}, {.filters = {"--list", "-q", "--"}, .exact = true}},
      {{"--skip", "a", "x", "--skip=b"}, {.filters = {"x"}, .skip = {"a", "b"}}},
      // An option's value is taken as it is, even when it looks like an option.
      {{"--skip", "--exact"}, {.skip = {"--exact"}}},
      {{"--list", "--exact"}, {.exact = true, .list = true}},
      {{"-h"}, {.help = true}},
      {{"--help"}, {.help = true}},
      {{"--include-ignored"}, {.include_ignored = true}},
      {{"--ignored"}, {.ignored_only = true}},
      {{"--test"}, {}},
      {{"--bench"}, {.run_tests = false}},
      {{"--bench", "--test"}, {}},
      {{"--test", "--bench"}, {}},
      {{"--no-capture"}, {.no_capture = true}},
      {{"--nocapture"}, {.no_capture = true}},
      {{"--show-output"}, {.show_output = true}},
      {{"-q"}, terse()},
      {{"--quiet"}, terse()},
      {{"--format", "terse"}, terse()},
      {{"--format=terse", "--format=pretty"}, {}},
      {{"--color", "always"}, {.color = ColorChoice::always}},
      {{"--color=never"}, {.color = ColorChoice::never}},
      {{"--color=never", "--color", "auto"}, {}},
      {{"--test-threads", "3"}, {.test_threads = 3}},
      {{"--test-threads=12", "--test-threads", "1"}, {.test_threads = 1}},
      {{"--logfile", "results.log"}, {.logfile = "results.log"}},
      {{"--logfile="}, {.logfile = ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    // The message asks for error() only when the parse was refused, because an accepted result has
    // none.
    HARNESS_CHECK(parsed.has_value(),
                  label_of(c.args) + " is refused: " + (parsed ? std::string() : parsed.error()));
    HARNESS_CHECK_EQ(describe(*parsed), describe(c.expected), label_of(c.args));
  }
}

// Compares the whole message, so a change in its wording has to be made here as well.
HARNESS_TEST(refused_command_lines_say_why) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view message;
  };
  // "--test-threads=" has a value, though an empty one, while "--test-threads" at the end has
  // none, hence the two different messages. "-1" after the option is read as its value, not as
  // another option. "-qh" is refused as a whole: short options cannot be joined. For
  // "--frobnicate=1" the message names the option without its value.
  const std::vector<Case> cases = {
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads=two"},
       "argument for --test-threads must be a number > 0 (error: `two` is not a decimal number)"},
      {{"--test-threads", "-1"},
       "argument for --test-threads must be a number > 0 (error: `-1` is not a decimal number)"},
      {{"--test-threads="},
       "argument for --test-threads must be a number > 0 (error: cannot read a number from an "
       "empty text)"},
      {{"--test-threads", "99999999999999999999999"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in the "
       "target type)"},
      {{"--test-threads"}, "option `--test-threads` needs an argument (n_threads)"},
      {{"passes", "--skip"}, "option `--skip` needs an argument (FILTER)"},
      {{"--logfile"}, "option `--logfile` needs an argument (PATH)"},
      {{"--color", "sometimes"},
       "argument for --color must be auto, always, or never (was sometimes)"},
      {{"--format", "fancy"},
       "argument for --format must be pretty, terse, json or junit (was fancy)"},
      {{"--format", "json"},
       "the option `--format=json` is experimental: it needs `--enable-experimental`, which this "
       "build does not offer"},
      {{"--format=junit"},
       "the option `--format=junit` is experimental: it needs `--enable-experimental`, which this "
       "build does not offer"},
      {{"--frobnicate"}, "unrecognized option `--frobnicate`"},
      {{"--frobnicate=1"}, "unrecognized option `--frobnicate`"},
      {{"-x"}, "unrecognized option `-x`"},
      {{"-qh"}, "unrecognized option `-qh`"},
      {{"--exact=yes"}, "option `--exact` does not take an argument"},
      {{"--ignored", "--include-ignored"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--enable-experimental"},
       "the option `--enable-experimental` would enable the experimental options, which this "
       "build does not offer"},
      // The first refused option is the one reported.
      {{"--frobnicate", "--test-threads", "0"}, "unrecognized option `--frobnicate`"},
      {{"--fail-fast=1", "-x"},
       "the option `--fail-fast` is experimental: it needs `--enable-experimental`, which this "
       "build does not offer"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    HARNESS_CHECK(!parsed.has_value(), label_of(c.args) + " is accepted");
    // error() may be read only from a refused result, so the check above has to come first.
    HARNESS_CHECK_EQ(parsed.error(), c.message, label_of(c.args));
  }
}

// Tries each name in three forms, which makes 21 refusals. The form with a separate "7" shows that
// the refusal comes before the stray value matters.
HARNESS_TEST(each_experimental_option_is_refused_by_name) {
  // The size is written out: an entry removed without lowering it would leave an empty name, and
  // the loop would then test "--" as an option.
  constexpr std::array<std::string_view, 7> names{
      "fail-fast",
      "report-time",
      "ensure-time",
      "shuffle",
      "shuffle-seed",
      "force-run-in-process",
      "exclude-expected-failures",
  };
  for (const std::string_view name : names) {
    const std::string option = "--" + std::string(name);
    const std::string message = "the option `" + option +
                                "` is experimental: it needs `--enable-experimental`, which this "
                                "build does not offer";
    // Alone, with a value after it, and with a value of its own: always the same refusal.
    const std::string inline_value = option + "=7";
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{option}, std::vector<std::string_view>{option, "7"},
          std::vector<std::string_view>{inline_value}}) {
      auto parsed = parse(args);
      HARNESS_CHECK(!parsed.has_value(), label_of(args) + " is accepted");
      HARNESS_CHECK_EQ(parsed.error(), message, label_of(args));
    }
  }
}

// Splits `text` at each `separator`.
std::vector<std::string> split(std::string text, std::string_view separator) {
  // `text` is a copy that loses its front with each part: "a, b, c" split at ", " gives "a", then
  // "b", and leaves "c" for the end. The separator must not be empty, or find() would match at 0
  // for ever.
  std::vector<std::string> parts;
  for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator)) {
    parts.push_back(text.substr(0, at));
    text.erase(0, at + separator.size());
  }
  // The rest is added even when it is empty, so the result has at least one part, and a text that
  // ends in the separator gives an empty last part.
  parts.push_back(text);
  return parts;
}

// The help's closing sentence names exactly what the parser refuses as experimental.
HARNESS_TEST(the_help_names_the_refused_experimental_options) {
  // Reads the list of options out of the help text and feeds it back to the parser, so that
  // neither can change without the other.
  const std::string help = help_text("prog");
  const std::string opening = "This build refuses the experimental options (";
  const auto start = help.find(opening);
  HARNESS_CHECK(start != std::string::npos, "the help has no sentence on experimental options");
  // Searches from the sentence's start, so that an earlier closing bracket in the help is not
  // taken for its end.
  const auto end = help.find(").\n", start);
  HARNESS_CHECK(end != std::string::npos, "the sentence on experimental options does not end");
  // Keeps what stands between the opening bracket and the closing one.
  std::string list = help.substr(start + opening.size(), end - start - opening.size());
  // The sentence may be wrapped over several lines. With spaces for line ends, a separator is
  // found even where a line breaks.
  std::ranges::replace(list, '\n', ' ');
  const auto last = list.rfind(" and ");
  HARNESS_CHECK(last != std::string::npos, list);
  // " and " is 5 characters long. Replacing the last one turns "a, b and c" into "a, b, c", which
  // then splits at a single separator.
  list.replace(last, 5, ", ");
  // "--a", "--b HINT" (any value is refused) or "--c v1|v2" (those values are refused).
  std::vector<std::string> command_lines;
  for (const std::string& item : split(list, ", ")) {
    const std::vector<std::string> words = split(item, " ");
    // One word is an option without a value and is tried as it stands. "--b HINT" becomes "--b=7",
    // and "--c v1|v2" becomes the two arguments "--c=v1" and "--c=v2".
    if (words.size() == 1) command_lines.push_back(item);
    else if (words[1].find('|') == std::string::npos) command_lines.push_back(words[0] + "=7");
    else
      for (const std::string& value : split(words[1], "|"))
        command_lines.push_back(words[0] + "=" + value);
  }
  // Compares the complete list in the order of the help, so an option that is missing from the
  // sentence, added to it or moved within it fails here, before any is parsed.
  HARNESS_CHECK_EQ(command_lines,
                   (std::vector<std::string>{
                       "--fail-fast", "--report-time", "--ensure-time", "--shuffle",
                       "--shuffle-seed=7", "--force-run-in-process", "--exclude-expected-failures",
                       "--format=json", "--format=junit", "--enable-experimental"}));
  for (const std::string& option : command_lines) {
    auto parsed = parse({option});
    HARNESS_CHECK(!parsed.has_value(), option + " is accepted");
    // Looks for one word only, as the other tests compare the full messages. It rules out a
    // refusal for another reason, such as an unrecognized option.
    HARNESS_CHECK(parsed.error().find("experimental") != std::string::npos, parsed.error());
  }
}

// Gives worker_threads the variable as a value, so the test neither reads nor changes the real
// environment.
HARNESS_TEST(worker_threads_come_from_the_option_then_the_variable_then_the_processors) {
  // `option` and `variable` are nullopt when not given. `expected` holds either the number of
  // threads or the refusal's text.
  struct Case {
    std::string_view label;
    std::optional<std::size_t> option;
    std::optional<std::string_view> variable;
    std::expected<std::size_t, std::string> expected;
  };
  // The 6 in the first case is the processor count passed in the loop below; it is used only when
  // neither the option nor the variable is given. With option 1 and variable "x" the result is 1,
  // so a malformed variable does no harm when the option decides. "+2" is refused although it
  // could be read as a number: only digits are accepted.
  const std::vector<Case> cases = {
      {"nothing given", std::nullopt, std::nullopt, 6},
      {"the variable", std::nullopt, "3", 3},
      {"the option beats the variable", 2, "3", 2},
      {"the option beats a malformed variable", 1, "x", 1},
      {"not a number", std::nullopt, "abc",
       std::unexpected(std::string("the environment variable LINK_TEST_THREADS is `abc`; it should "
                                   "be a positive integer"))},
      {"zero", std::nullopt, "0",
       std::unexpected(std::string(
           "the environment variable LINK_TEST_THREADS is `0`; it should be a positive integer"))},
      {"empty", std::nullopt, "",
       std::unexpected(std::string(
           "the environment variable LINK_TEST_THREADS is ``; it should be a positive integer"))},
      {"signed", std::nullopt, "+2",
       std::unexpected(std::string(
           "the environment variable LINK_TEST_THREADS is `+2`; it should be a positive integer"))},
  };
  for (const auto& c : cases) {
    auto threads = worker_threads(c.option, c.variable, 6);
    // Once both sides are known to agree on success or refusal, the lines below can read the
    // value, or the error, from both.
    HARNESS_CHECK_EQ(threads.has_value(), c.expected.has_value(), c.label);
    if (threads) HARNESS_CHECK_EQ(*threads, *c.expected, c.label);
    else HARNESS_CHECK_EQ(threads.error(), c.expected.error(), c.label);
  }
}

}  // namespace harness::command_line_tests

namespace {
// Written by hand: test_main sees only the tests in this list, so a new one has to be added here
// to run. The names are those given to HARNESS_TEST with "_test" at the end.
constexpr std::array registry{
    &harness::command_line_tests::accepted_command_lines_give_their_options_test,
    &harness::command_line_tests::each_experimental_option_is_refused_by_name_test,
    &harness::command_line_tests::refused_command_lines_say_why_test,
    &harness::command_line_tests::the_help_names_the_refused_experimental_options_test,
    &harness::command_line_tests::
        worker_threads_come_from_the_option_then_the_variable_then_the_processors_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

// The exit status tells the caller whether the run succeeded, so test_main's result is returned
// unchanged.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
