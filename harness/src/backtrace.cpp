/*
 * Walks the calling thread's stack and turns each frame into a readable line, demangling names
 * where the platform offers execinfo and cxxabi; elsewhere a one-line note takes its place.
 */
#include "backtrace.hpp"

#if defined(__has_include)
#if __has_include(<execinfo.h>) && __has_include(<cxxabi.h>)
#define HARNESS_HAS_EXECINFO 1
#endif
#endif

#ifdef HARNESS_HAS_EXECINFO
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#endif

namespace harness {

#ifdef HARNESS_HAS_EXECINFO

namespace {

// "binary(mangled+0x1f) [0x...]" -> "demangled+0x1f (binary)"; other forms stay as they are.
std::string describe_frame(std::string_view symbol) {
  const auto open = symbol.find('(');
  const auto plus = symbol.find('+', open);
  const auto close = symbol.find(')', open);
  // A symbol without a name, such as "app(+0x1f) [0x1]", has its plus right after the parenthesis
  // and is returned whole, as is one with a missing delimiter.
  if (open == std::string_view::npos || plus == std::string_view::npos ||
      close == std::string_view::npos || plus > close || plus == open + 1)
    return std::string(symbol);
  const std::string mangled(symbol.substr(open + 1, plus - open - 1));
  int status = 0;
  // The demangler allocates with malloc, hence the free deleter. A name it rejects gives a nonzero
  // status and is shown as it stands.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  const std::string name = status == 0 && demangled ? demangled.get() : mangled;
  return name + std::string(symbol.substr(plus, close - plus)) + " (" +
         std::string(symbol.substr(0, open)) + ")";
}

}  // namespace

std::string current_backtrace() {
  constexpr int max_frames = 64;
  void* frames[max_frames];
  const int count = backtrace(frames, max_frames);
  // One allocation holds the array and its strings, so a single free releases both; if it fails,
  // each frame prints as "?".
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text = "stack backtrace:\n";
  for (int i = 0; i < count; ++i) {
    text += "  ";
    if (i < 10) text += ' ';
    text += std::to_string(i) + ": ";
    text += symbols ? describe_frame(symbols.get()[i]) : std::string("?");
    text += '\n';
  }
  return text;
}

#else

std::string current_backtrace() { return "note: backtraces are not available on this platform\n"; }

#endif

}  // namespace harness
