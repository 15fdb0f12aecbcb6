#include "console.hpp"

#include <cerrno>
#include <cstring>

namespace harness {

namespace {

std::string_view ansi_code(Color color) {
  switch (color) {
    case Color::green: return "\x1b[32m";
    case Color::red: return "\x1b[31m";
    case Color::yellow: return "\x1b[33m";
  }
  return "";
}

constexpr std::string_view ansi_reset = "\x1b[0m";

}  // namespace

void Console::write(std::string_view text) {
  if (!error_.empty() || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) note_error();
}

void Console::write(std::string_view text, Color color) {
  if (!use_color_) return write(text);
  write(ansi_code(color));
  write(text);
  write(ansi_reset);
}

void Console::flush() {
  if (error_.empty() && std::fflush(stream_) != 0) note_error();
}

void Console::note_error() {
  const int code = errno;
  // Only the main thread writes to the console, so strerror's shared buffer is safe here.
  error_ = code != 0 ? std::strerror(code) : "write failed";  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace harness
