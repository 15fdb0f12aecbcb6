// json_reader.hpp: the strict JSON reader behind deltas, snapshots and echo recognition.
//
// Reads exactly one JSON document (RFC 8259), optionally surrounded by whitespace, into a
// Json value. Messages name the fault and end with " at line L column C". Running out of
// memory raises std::bad_alloc, for the public entry point's boundary (boundary.hpp) to catch;
// whatever was built is freed on the way out without allocating.
//
// Positions: lines are counted by '\n'; the column is the 1-based byte offset within the
// line. A fault points at the byte where it was found: the offending byte of a syntax
// error, the first byte of a value of the wrong kind or of a repeated key, the closing
// bracket of a container that lacks something. A fault at the end of the text points just
// past its last byte (so empty text is "EOF while parsing a value at line 1 column 1").
//
// Refused: anything after the document but whitespace, a byte-order mark, comments, single
// quotes, trailing commas, NaN and Infinity, leading zeros, invalid UTF-8, unpaired
// surrogates in \u escapes, raw control characters in strings, numbers beyond the range of
// a double, and arrays and objects nested deeper than max_nesting_depth.
//
// Numbers: a non-negative integer that fits in 64 bits becomes number_unsigned, a negative
// one that fits (and -0) number_integer, anything else (fraction, exponent, out of range)
// number_float; one too small for a double becomes zero.
// Objects keep the last of repeated keys.
//
//   auto value = parse_json(R"({"turns":[]})");
//   if (!value) return std::unexpected("bad snapshot: " + value.error());
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// Arrays and objects nested deeper than this are refused rather than risk the stack.
inline constexpr std::size_t max_nesting_depth = 128;

[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text);

// The token-level reader under parse_json, for callers that read a document of a known
// shape as it streams by (read_delta). It keeps a cursor into the text and the first fault.
//
// Every member that can fail returns false (or Next::fault) after recording the fault; the
// caller then stops and returns error_message(). Offsets are byte offsets into the text.
class JsonReader {
 public:
  // What follows inside an array or object.
  enum class Next { item, end, fault };

  // A member's key and the offset of its opening quote.
  struct MemberKey {
    std::string text;
    std::size_t offset = 0;
  };

  explicit JsonReader(std::string_view text) noexcept;

  // Skips whitespace; the next byte then stands at offset(). False at the end of the text.
  [[nodiscard]] bool skip_whitespace() noexcept;
  // The byte at offset(); only after skip_whitespace() returned true.
  [[nodiscard]] char peek() const noexcept { return *cursor_; }
  // Consumes the byte at offset().
  void advance() noexcept { ++cursor_; }
  [[nodiscard]] std::size_t offset() const noexcept {
    return static_cast<std::size_t>(cursor_ - begin_);
  }
  // The text from `start` up to offset(), such as the source of a value just read.
  [[nodiscard]] std::string_view text_since(std::size_t start) const noexcept;

  // Reads one value after optional whitespace. `depth` counts the arrays and objects
  // already open around it; one that would open past max_nesting_depth is refused.
  [[nodiscard]] bool read_value(Json& out, std::size_t depth);

  // After an array's `[` (first) or one of its elements: consumes `,` and stops before the
  // next element (item), or consumes the closing `]` (end: the bracket is then the byte
  // before offset()). A `,` right before the closing bracket is a trailing-comma fault.
  [[nodiscard]] Next next_element(bool first);
  // The same for an object after its `{` or one of its values: consumes `,`, the next key
  // and its `:` (item), or the closing `}` (end).
  [[nodiscard]] Next next_member(bool first, MemberKey& key);

  // Succeeds when nothing but whitespace remains.
  [[nodiscard]] bool read_end();

  // Records the fault `description` at byte `at`; returns false for `return fail(...)`.
  bool fail(std::string description, std::size_t at);
  // Records "EOF while parsing <what>" at the end of the text; returns false.
  bool fail_at_end(std::string_view what);
  // The recorded fault as "<description> at line L column C".
  [[nodiscard]] std::string error_message() const;

 private:
  // fail() and fail_at_end() for the members that answer with Next.
  Next stop(std::string description, std::size_t at);
  Next stop_at_end(std::string_view what);
  bool read_string(std::string& out);
  bool read_escape(std::string& out);
  bool read_hex4(unsigned& code_unit);
  bool read_number(Json& out);
  bool read_literal(std::string_view word, Json value, Json& out);
  bool read_array(Json& out, std::size_t depth);
  bool read_object(Json& out, std::size_t depth);

  const char* begin_;
  const char* cursor_;
  const char* end_;
  std::string fault_;
  std::size_t fault_offset_ = 0;
};

}  // namespace link_client::digest::detail
