/*
 * Runs the current program again as a child process and reports how it ended or what it wrote. On
 * Windows run_self() spawns and waits in one call; elsewhere it is built from start_self(), which
 * sets up the pipes, and wait_for_exit(), which collects the status. lines_of_killed_self() uses
 * the same two and reads the output in between. FullDisk stands apart: while it lives, it limits
 * the size of files this process may write.
 */
#include "test_support/self_process.hpp"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;

#include <algorithm>
#include <csignal>
#endif

namespace test_support {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::wstring own_path() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length = 0;
  // A result equal to the buffer's size means the path was cut off, so the buffer doubles and the
  // call is repeated. A failure returns 0, which ends the loop with an empty path.
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
         self.size()) {
    self.resize(self.size() * 2);
  }
  self.resize(length);
  return self;
}

}  // namespace

int run_self(const std::vector<std::string>& args) {
  std::fflush(nullptr);
  const std::wstring self = own_path();
  // _wspawnv joins the arguments with spaces: each is quoted, so that paths may hold them.
  std::vector<std::wstring> wide{L"\"" + self + L"\""};
  for (const std::string& arg : args) {
    // The bytes are taken as UTF-8 and turned into UTF-16, whose units fit wchar_t one to one on
    // Windows.
    const std::u16string utf16 = fs::path(std::u8string(arg.begin(), arg.end())).u16string();
    wide.push_back(L"\"" + std::wstring(utf16.begin(), utf16.end()) + L"\"");
  }
  std::vector<const wchar_t*> argv;
  argv.reserve(wide.size() + 1);
  for (const std::wstring& arg : wide) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const intptr_t status = _wspawnv(_P_WAIT, self.c_str(), argv.data());
  return status < 0 ? -1 : static_cast<int>(status);
}

#else

namespace {

constexpr const char* own_executable = "/proc/self/exe";

// The program's own name, then `args`, as posix_spawn takes them (pointing into `all`).
std::vector<char*> arguments(std::vector<std::string>& all, const std::vector<std::string>& args) {
  std::error_code error;
  const fs::path self = fs::read_symlink(own_executable, error);
  all.assign({error ? std::string("self") : self.filename().string()});
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // The pointers lead into the strings of all, so all must be complete before this loop and must
  // outlive the spawn unchanged.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

void close_all(std::initializer_list<int> ends) {
  for (const int end : ends) {
    if (end >= 0) close(end);
  }
}

}  // namespace

// Ends without a pipe are -1 in the result. The caller owns the open ends and has to close them,
// and has to wait for the child.
std::optional<SelfProcess> start_self(const std::vector<std::string>& args, Pipes pipes) {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  if (pipes == Pipes::InputAndOutput && pipe(to_child) != 0) return std::nullopt;
  if (pipes != Pipes::None && pipe(from_child) != 0) {
    close_all({to_child[0], to_child[1]});
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child also closes the parent's end of each pipe. If it kept the write end of its own
  // input, it would never see the end of that input.
  if (to_child[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
  }
  if (from_child[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
  }
  std::vector<std::string> all;
  std::vector<char*> argv = arguments(all, args);
  std::fflush(nullptr);
  SelfProcess child;
  const int spawned =
      posix_spawn(&child.pid, own_executable, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are the child's now.
  close_all({to_child[0], from_child[1]});
  // posix_spawn returns the error number itself, and no child is left to wait for.
  if (spawned != 0) {
    close_all({to_child[1], from_child[0]});
    return std::nullopt;
  }
  child.input = to_child[1];
  child.output = from_child[0];
  return child;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  // A negative pid is refused first, because waitpid would take -1 as any child. A child ended by
  // a signal also gives -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int run_self(const std::vector<std::string>& args) {
  const std::optional<SelfProcess> child = start_self(args);
  return child ? wait_for_exit(child->pid) : -1;
}

std::optional<std::vector<std::string> > lines_of_killed_self(
    const std::vector<std::string>& args) {
  const std::optional<SelfProcess> child = start_self(args, Pipes::Output);
  if (!child) return std::nullopt;
  std::string output;
  char chunk[512];
  // Reading comes before waiting, since a child blocked on a full pipe would never exit. The end
  // of the output can be seen because start_self() closed this process's copy of the write end.
  for (ssize_t got = 0; (got = read(child->output, chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<std::size_t>(got));
  }
  close(child->output);
  if (wait_for_exit(child->pid) != -1) return std::nullopt;  // it was to be killed
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < output.size();) {
    // A last line without a newline runs to the end of the output, while a final newline adds no
    // empty line: both "a\nb" and "a\nb\n" give a and b.
    const std::size_t end = std::min(output.find('\n', start), output.size());
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

FullDisk::FullDisk() {
  (void)std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  (void)getrlimit(RLIMIT_FSIZE, &limit);
  before_ = limit.rlim_cur;
  // Only the soft limit drops to 0, so it can be raised again later. With the signal ignored, a
  // write that would grow a file fails with an error instead of ending the process.
  limit.rlim_cur = 0;
  (void)setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk() {
  rlimit limit{};
  (void)getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(before_);
  (void)setrlimit(RLIMIT_FSIZE, &limit);
}

#endif

}  // namespace test_support
