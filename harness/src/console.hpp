// console.hpp: the harness's standard output, with optional colour and write-error tracking.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace harness {

enum class Color { green, red, yellow };

class Console {
 public:
  Console(std::FILE* stream, bool use_color) : stream_(stream), use_color_(use_color) {}

  void write(std::string_view text);
  // `text` in `color` when colour is on, plain otherwise.
  void write(std::string_view text, Color color);
  void flush();

  // The first write error, as text; empty while every write has succeeded.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  void note_error();

  std::FILE* stream_;
  bool use_color_;
  std::string error_;
};

}  // namespace harness
