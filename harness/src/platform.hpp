// platform.hpp: what the harness needs from the operating system, for Linux and Windows.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::platform {

// Prepares the process's standard streams: on Windows, UTF-8 and ANSI colour sequences
// for a console; on POSIX, a closed pipe gives a write error instead of ending the process.
void prepare_console();

// True when standard output is an interactive terminal (a console on Windows).
[[nodiscard]] bool stdout_is_terminal();

// The command line as UTF-8 strings; on Windows taken from the wide command line.
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

// Names the calling thread, as far as the system allows (15 bytes on Linux).
void set_current_thread_name(std::string_view name);

// The number of processors this process may run on, at least 1: on Linux its CPU affinity,
// lowered to a cgroup v2 CPU quota where one applies; on Windows its affinity mask. Where the
// system does not tell, the number of processors of the machine, else 1.
[[nodiscard]] unsigned processor_count();

// A file opened with std::fopen, closed when the pointer goes.
struct FileCloser {
  void operator()(std::FILE* file) const;
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Creates or truncates the file at `path` (UTF-8) for writing text. The error is the
// system's reason, such as "No such file or directory". Call it before worker threads start.
[[nodiscard]] std::expected<File, std::string> open_for_writing(const std::string& path);

// An environment variable's value, when set.
[[nodiscard]] std::optional<std::string> environment(const char* name);

}  // namespace harness::platform
