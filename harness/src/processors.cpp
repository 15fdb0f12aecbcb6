/*
 * Turns the texts of /proc/self/mounts, /proc/self/cgroup and cpu.max into a limit on processors,
 * without opening a file itself. The mount point and the process's path are found separately, then
 * joined into the names of the files to read, and each file's text gives a limit or none. The
 * splitters at the top feed the parsers with views into the caller's text, so what is returned is
 * copied into strings or numbers.
 */
#include "processors.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace harness::processors {

namespace {

// The lines of `text`, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The fields of `line`, split at spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const auto space = line.find(' ');
    // A space at position 0 means a leading or doubled space, which gives no field.
    if (space != 0) fields.push_back(line.substr(0, space));
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  return fields;
}

std::optional<std::uint64_t> read_number(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // `end` bounds the digits: the view need not be terminated.
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The digits must fill the whole text: "12x" stops early and is refused, as are a sign and a
  // value beyond 64 bits.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> cgroup2_mount(std::string_view mounts) {
  // "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime 0 0"
  for (const std::string_view line : lines_of(mounts)) {
    const auto fields = fields_of(line);
    if (fields.size() >= 3 && fields[2] == "cgroup2") return std::string(fields[1]);
  }
  return std::nullopt;
}

// substr(3) keeps the slash: "0::/a/b" gives "/a/b".
std::optional<std::string> cgroup2_path(std::string_view self_cgroup) {
  // One "ID:CONTROLLERS:PATH" line per hierarchy; cgroup v2's is "0::PATH".
  for (const std::string_view line : lines_of(self_cgroup))
    if (line.starts_with("0::/")) return std::string(line.substr(3));
  return std::nullopt;
}

std::vector<std::string> cpu_max_files(std::string_view mount, std::string_view path) {
  while (mount.ends_with('/')) mount.remove_suffix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string> files;
  // Path "/a/b" gives the files of "/a/b", "/a" and the root. A path that is not empty must begin
  // with '/', or the cut at the last slash would never empty it.
  while (true) {
    files.push_back(std::string(mount) + std::string(path) + "/cpu.max");
    if (path.empty()) break;
    path = path.substr(0, path.rfind('/'));
  }
  return files;
}

std::optional<unsigned> cpu_max_limit(std::string_view cpu_max) {
  const auto lines = lines_of(cpu_max);
  if (lines.size() != 1) return std::nullopt;
  const auto fields = fields_of(lines.front());
  if (fields.empty() || fields.size() > 2 || fields[0] == "max") return std::nullopt;
  const auto quota = read_number(fields[0]);
  const auto period = fields.size() == 2 ? read_number(fields[1]) : std::uint64_t{100000};
  if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;
  // Rounds up without a sum that could overflow: 150000 / 100000 is 1, and the remainder of 50000
  // adds 1.
  const std::uint64_t count = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<unsigned>(
      std::min<std::uint64_t>(count, std::numeric_limits<unsigned>::max()));
}

}  // namespace harness::processors
