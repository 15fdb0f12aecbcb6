#include "transcript.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace link_bench {

namespace {

constexpr std::size_t block_size = 16;

// Fills `out` up to `size` bytes with blocks of `block_size` bytes, each an escape followed
// by plain letters; a last block too short for its escape is plain letters only.
void append_escaped_blocks(std::string& out, std::size_t size,
                           const std::array<std::string_view, 5>& escapes) {
  std::size_t block = 0;
  while (out.size() < size) {
    const std::string_view escape = escapes[block % escapes.size()];
    const std::size_t room = std::min(block_size, size - out.size());
    if (room >= escape.size()) {
      out.append(escape);
      out.append(room - escape.size(), static_cast<char>('a' + block % 26));
    } else {
      out.append(room, 'z');
    }
    ++block;
  }
}

}  // namespace

std::string closed_row_text(std::uint64_t index) {
  const std::uint64_t seq = 3 * index + 1;
  std::string module = std::to_string(index);
  if (module.size() < 4) module.insert(0, 4 - module.size(), '0');
  std::string text = R"({"input":"Turn )";
  text += std::to_string(index);
  text += ": please check module " + module + R"( and tell me what changed.","input_seq":)";
  text += std::to_string(seq);
  text += R"(,"entries":[{"Agent":{"text":"I read src/module_)" + module;
  text += R"(/notes.md and ran the build. The compiler printed \"warning: unused variable\")"
          R"( twice, both in the parser; every other step passed.\nShall I fix both warnings )"
          R"(next, before the tests?","seq":)";
  text += std::to_string(seq + 1);
  text += R"(}},{"ToolSprint":{"calls":)" + std::to_string(index % 7 + 1) + R"(,"seq":)";
  text += std::to_string(seq + 2);
  text += R"(}},{"Context":{"kind":"file","body":"src/module_)" + module + R"(/notes.md"}}]})";
  return text;
}

std::string echo_row_text(std::uint64_t index, std::string_view msg_id) {
  std::string text = closed_row_text(index);
  text.resize(text.rfind(R"({"Context":)"));
  text += R"({"Context":{"kind":"drovan_message","body":"<EVENT type=\"user-msg\" )"
          R"(from=\"mobile-gw\" json=\"{&quot;msg-id&quot;:&quot;)";
  text += msg_id;
  text += R"(&quot;}\">hello</EVENT>"}}]})";
  return text;
}

std::string open_row_text() {
  return R"({"input":"And the tests?","entries":[{"Agent":{"text":"Looking at the tests now"}}],)"
         R"("partial":true})";
}

std::string snapshot_text(std::size_t rows) {
  std::string text = R"({"turns":[)";
  for (std::uint64_t i = 0; i + 1 < rows; ++i) {
    text += closed_row_text(i);
    text += ',';
  }
  text += open_row_text();
  text += "]}";
  return text;
}

std::string shuffled_snapshot_text(std::size_t rows) {
  std::vector<std::uint64_t> order(rows - 1);
  std::iota(order.begin(), order.end(), std::uint64_t{0});
  // A fixed seed and a shuffle written out here rather than std::shuffle, whose order differs
  // between standard libraries: every build measures the same document.
  std::mt19937_64 random(20261215);
  for (std::size_t i = order.size(); i > 1; --i) {
    std::swap(order[i - 1], order[random() % i]);
  }
  std::string text = R"({"turns":[)";
  for (const std::uint64_t index : order) {
    text += closed_row_text(index);
    text += ',';
  }
  text += open_row_text();
  text += "]}";
  return text;
}

std::string delta_text(std::uint64_t version, std::uint64_t from, std::uint64_t first_index,
                       std::size_t row_count) {
  std::string text = R"({"version":)" + std::to_string(version) + R"(,"from":)";
  text += std::to_string(from) + R"(,"turns":[)";
  for (std::uint64_t i = 0; i < row_count; ++i) {
    if (i != 0) text += ',';
    text += closed_row_text(first_index + i);
  }
  text += "]}";
  return text;
}

std::string escaped_markup(std::size_t size) {
  constexpr std::string_view start = R"(<EVENT type="tool-output" from="mobile-gw">)";
  constexpr std::string_view end = "</EVENT>";
  std::string text(start);
  append_escaped_blocks(text, size - end.size(), {"&lt;", "&gt;", "&quot;", "&amp;", "<br>"});
  text += end;
  return text;
}

std::string escaped_json_string(std::size_t size) {
  std::string text = "\"";
  append_escaped_blocks(text, size - 1, {R"(\n)", R"(\")", R"(\\)", R"(\t)", R"(\u00e9)"});
  text += '"';
  return text;
}

}  // namespace link_bench
