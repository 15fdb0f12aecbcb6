// command_line.hpp: the harness's options, parsed from the command line in one pass.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

enum class OutputFormat { pretty, terse };
enum class ColorChoice { automatic, always, never };

struct Options {
  std::vector<std::string> filters = {};
  std::vector<std::string> skip = {};
  bool exact = false;
  bool list = false;
  bool help = false;
  bool include_ignored = false;
  bool ignored_only = false;
  bool run_tests = true;  // false with --bench alone
  bool no_capture = false;
  bool show_output = false;
  OutputFormat format = OutputFormat::pretty;
  ColorChoice color = ColorChoice::automatic;
  std::optional<std::size_t> test_threads = std::nullopt;
  std::optional<std::string> logfile = std::nullopt;
};

// Parses the arguments after the program's name. Arguments that are not options are
// filters; "--" ends the options. The error is the message to print after "error: ".
[[nodiscard]] std::expected<Options, std::string> parse_command_line(
    std::span<const std::string_view> args);

// The help screen for `program` (the first argument, or "..." when there is none).
[[nodiscard]] std::string help_text(std::string_view program);

// The number of worker threads: `option` (--test-threads) when given, else the value of the
// environment variable LINK_TEST_THREADS when set, else `processors`. The error, a variable
// that is not a positive integer, is the message to print after "error: ".
[[nodiscard]] std::expected<std::size_t, std::string> worker_threads(
    std::optional<std::size_t> option, std::optional<std::string_view> variable,
    std::size_t processors);

// Reads a positive count of threads from text, as the option and the environment give it.
// The error describes why the text is not a number; 0 is returned as 0.
[[nodiscard]] std::expected<std::size_t, std::string> parse_count(std::string_view text);

}  // namespace harness
