// string_targets.hpp: where the walk (json_walk.hpp) puts the contents of a string it reads.
//
// JsonWalk::read_string tells its target, in order: for a string without escapes,
// plain(contents as written); for one with escapes, first_escape(the plain bytes before the
// first escape, the text from that backslash on), then for each escape what it stands for,
// byte(b) or code_point(c), and run(the plain bytes up to the next escape or the closing
// quote). Every string the walk hands over is valid: its UTF-8 and its escapes are checked.
//
//   StringContents key;
//   if (walk.next_member(first, key) == Next::item && key.view() == "turns") read_rows();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_grammar.hpp"

namespace link_client::digest::detail {

// Keeps nothing: for strings that are only checked.
struct SkippedString {
  void plain(std::string_view /*contents*/) noexcept {}
  void first_escape(std::string_view /*before*/, std::string_view /*rest*/) noexcept {}
  void run(std::string_view /*bytes*/) noexcept {}
  void byte(char /*decoded*/) noexcept {}
  void code_point(std::uint32_t /*decoded*/) noexcept {}
};

// Keeps the contents: a view of them as written when the string holds no escape (valid while
// the text is), else the decoded contents in a string of its own. That string is reserved at
// the first escape for the whole of the rest, so it never grows and holds no spare room. One
// object can take string after string; each replaces the one before.
class StringContents {
 public:
  [[nodiscard]] std::string_view view() const noexcept {
    return escaped_ ? std::string_view(decoded_) : raw_;
  }
  // Whether the contents are `word`: a comparison of known length, which the compiler
  // writes out in place (the pass compares every key it meets with a few short words).
  template <std::size_t N>
  [[nodiscard]] bool is(const char (&word)[N]) const noexcept {
    const std::string_view contents = view();
    return contents == std::string_view(word, N - 1);
  }
  // The contents as a string of one's own: a copy of a plain one, the decoded one moved out.
  [[nodiscard]] std::string take() {
    if (!escaped_) return std::string(raw_);
    escaped_ = false;
    raw_ = {};
    return std::move(decoded_);
  }

  void plain(std::string_view contents) noexcept {
    raw_ = contents;
    escaped_ = false;
  }
  void first_escape(std::string_view before, std::string_view rest) {
    decoded_.clear();
    decoded_.reserve(before.size() +
                     raw_length_to_closing_quote(rest.data(), rest.data() + rest.size()));
    decoded_.append(before);
    escaped_ = true;
  }
  void run(std::string_view bytes) { decoded_.append(bytes); }
  void byte(char decoded) { decoded_ += decoded; }
  void code_point(std::uint32_t decoded) { append_utf8(decoded_, decoded); }

 private:
  std::string_view raw_;
  std::string decoded_;
  bool escaped_ = false;
};

}  // namespace link_client::digest::detail
