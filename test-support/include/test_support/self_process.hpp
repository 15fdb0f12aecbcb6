// self_process.hpp: this test program started again as a second process, for tests that need
// one (a store held by another process, a process killed at a random moment). The program
// tells a child run from a test run by its arguments.
//
//   if (argc > 1 && argv[1] == std::string_view("--child")) return child_main(argv[2]);
//   ...
//   HARNESS_CHECK_EQ(test_support::run_self({"--child", file.string()}), 0);
#pragma once

#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace test_support {

// Runs this program again with `args` after its own name, waits for it and returns its exit
// status: -1 when it could not be started or did not exit normally (it was killed, say).
// Every argument reaches the child as given, spaces and non-ASCII text (UTF-8) included.
[[nodiscard]] int run_self(const std::vector<std::string>& args);

#ifndef _WIN32
// A child that start_self() started and has not waited for: its process id and, when asked
// for, the pipe ends that write to its standard input and read its standard output (-1
// otherwise). The caller closes them.
struct SelfProcess {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};
enum class Pipes { None, Output, InputAndOutput };

// Starts this program again with `args` without waiting for it; absent when it could not be
// started.
[[nodiscard]] std::optional<SelfProcess> start_self(const std::vector<std::string>& args,
                                                    Pipes pipes = Pipes::None);

// Waits for a started child: its exit status, or -1 when it did not exit normally.
[[nodiscard]] int wait_for_exit(pid_t pid);

// Runs this program again with `args` and reads what it writes, a line each, until it ends;
// the lines when it was killed (a child that kills itself once it has said what it did),
// absent when it could not be started or exited by itself.
[[nodiscard]] std::optional<std::vector<std::string>> lines_of_killed_self(
    const std::vector<std::string>& args);

// While it lives, no write of this process to a file succeeds, as on a full disk
// (RLIMIT_FSIZE 0; a refused write fails with EFBIG, SIGXFSZ ignored). A child started
// meanwhile keeps the limit for its whole life.
class FullDisk {
 public:
  FullDisk();
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  FullDisk(FullDisk&&) = delete;
  FullDisk& operator=(FullDisk&&) = delete;

 private:
  unsigned long long before_ = 0;  // the limit it set aside
};
#endif

}  // namespace test_support
