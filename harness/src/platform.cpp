#include "platform.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#endif

#include "processors.hpp"

namespace harness::platform {

#ifdef _WIN32

namespace {

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
  return result;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void prepare_console() {
  SetConsoleOutputCP(CP_UTF8);
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (is_console(handle) && GetConsoleMode(handle, &mode))
      SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool stdout_is_terminal() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(count));
  // The program name stays as the runtime reported it; the rest are re-read as UTF-8.
  result.emplace_back(argc > 0 ? argv[0] : "");
  for (int i = 1; i < count; ++i) result.push_back(narrow(wide[i]));
  LocalFree(wide);
  return result;
}

namespace {

std::FILE* open_file(const std::string& path) { return _wfopen(widen(path).c_str(), L"w"); }

// The processors in this process's affinity mask (of its processor group).
std::optional<unsigned> affinity_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0)
    return std::nullopt;
  return static_cast<unsigned>(std::popcount(process));
}

std::optional<unsigned> quota_limit() { return std::nullopt; }

}  // namespace

void set_current_thread_name(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on; look it up rather than require it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description != nullptr) set_description(GetCurrentThread(), widen(name).c_str());
}

#else

void prepare_console() { std::signal(SIGPIPE, SIG_IGN); }

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

std::FILE* open_file(const std::string& path) { return std::fopen(path.c_str(), "w"); }

// The whole text of a small file, when it can be read.
std::optional<std::string> read_file(const char* path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(text).str();
}

// The processors in this process's CPU affinity set.
std::optional<unsigned> affinity_count() {
  // Grow the mask until it holds every processor the kernel knows.
  for (std::size_t words = 16; words <= 4096; words *= 2) {
    std::vector<unsigned long> mask(words);
    const std::size_t bytes = words * sizeof(unsigned long);
    if (sched_getaffinity(0, bytes, reinterpret_cast<cpu_set_t*>(mask.data())) == 0) {
      unsigned count = 0;
      for (const unsigned long word : mask) count += static_cast<unsigned>(std::popcount(word));
      return count;
    }
    if (errno != EINVAL) break;
  }
  return std::nullopt;
}

// The lowest limit that a cgroup v2 CPU quota puts on this process (its own cgroup's or a
// parent's), when one does.
std::optional<unsigned> quota_limit() {
  const auto self = read_file("/proc/self/cgroup");
  if (!self) return std::nullopt;
  const auto path = processors::cgroup2_path(*self);
  if (!path) return std::nullopt;
  const auto mounts = read_file("/proc/self/mounts");
  const std::string mount =
      (mounts ? processors::cgroup2_mount(*mounts) : std::nullopt).value_or("/sys/fs/cgroup");
  std::optional<unsigned> limit;
  for (const std::string& file : processors::cpu_max_files(mount, *path)) {
    const auto text = read_file(file.c_str());
    const auto here = text ? processors::cpu_max_limit(*text) : std::nullopt;
    if (here && (!limit || *here < *limit)) limit = here;
  }
  return limit;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  // Linux keeps at most 15 bytes; cut on a UTF-8 character boundary.
  std::size_t length = std::min<std::size_t>(name.size(), 15);
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
    --length;
  const std::string shortened(name.substr(0, length));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

#endif

unsigned processor_count() {
  unsigned count = affinity_count().value_or(std::thread::hardware_concurrency());
  if (const auto limit = quota_limit(); limit && (count == 0 || *limit < count)) count = *limit;
  return std::max(count, 1U);
}

void FileCloser::operator()(std::FILE* file) const { std::fclose(file); }

std::expected<File, std::string> open_for_writing(const std::string& path) {
  errno = 0;
  File file(open_file(path));
  if (file) return file;
  const int code = errno;
  // Called before any worker thread exists, so strerror's shared buffer is safe here.
  return std::unexpected(std::string(code != 0
                                         ? std::strerror(code)  // NOLINT(concurrency-mt-unsafe)
                                         : "the file cannot be opened"));
}

std::optional<std::string> environment(const char* name) {
  // Read at start-up, before any worker thread exists and while nothing changes the
  // environment.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace harness::platform
