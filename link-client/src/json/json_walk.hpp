// json_walk.hpp: the one walk of JSON's grammar, which the reader (json_reader.hpp) and the
// indexing pass (document_index.hpp) each compile over a sink of their own.
//
// JsonWalk<Sink> holds every rule that decides which texts are JSON (RFC 8259) as the
// library takes them: whitespace, the container steps with their commas and colons, the
// nesting limit, strings with their escapes and UTF-8, numbers and their range, the
// literals, nothing but whitespace after the document. Its members each read one step at a
// cursor into the text. A caller that reads a document of a known shape (read_delta, the
// indexing pass) calls them in the shape's order; read_value reads any value and tells the
// sink what it is.
//
// A sink says what a value becomes and what a fault leaves behind:
//
//   struct Sink {
//     using Value = ...;   // what read_value reads a value into
//     using String = ...;  // where a string value's contents go (string_targets.hpp)
//     using Key = ...;     // where an object's keys go, one object for all of them
//     void fault(std::string_view description, std::size_t offset);
//     static void null(Value&);
//     static void boolean(Value&, bool);
//     static void number(Value&, const Number&);
//     static void string(Value&, String&);
//     static Array& array(Value&);          // the value is now an empty array
//     static Value& element(Array&);        // a new element at the array's end
//     static Object& object(Value&);        // the value is now an empty object
//     static Value& member(Object&, Key&);  // the value of the member with this key
//   };
//
// The reader's sink builds Json values and keeps the fault for its message; the indexing
// pass's builds nothing and drops the fault, so that compiled for it the walk is a bare check.
//
// Faults: a member that meets one tells the sink what it is and where it stands, and
// returns false (or Next::fault). The descriptions and offsets are those of the reader's
// messages (json_reader.hpp): the offending byte of a syntax error, the opening bracket of a
// container past the nesting limit, the backslash of an unpaired surrogate, the first byte of
// a number out of range, the end of the text when it ends too early.
//
//   JsonWalk<ValueBuilder> walk(text);
//   Json value;
//   if (!walk.read_value(value, 0) || !walk.read_end()) report(walk.sink());
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <system_error>

#include "json/json_grammar.hpp"
#include "json/string_scan.hpp"

namespace link_client::digest::detail {

// Arrays and objects nested deeper than this are refused rather than risk the stack.
inline constexpr std::size_t max_nesting_depth = 128;

// A number as read: an integer that fits in 64 bits keeps its magnitude; anything else (a
// fraction, an exponent, an integer beyond 64 bits) becomes the nearest double, zero with the
// number's sign when it is too small for one.
struct Number {
  enum class Kind { non_negative_integer, negative_integer, floating };
  Kind kind = Kind::non_negative_integer;
  std::uint64_t magnitude = 0;  // of an integer; "-0" is the negative integer of magnitude 0
  double value = 0;             // of a floating one
};

// What follows inside an array or object.
enum class Next { item, end, fault };

template <class Sink>
class JsonWalk {
 public:
  explicit JsonWalk(std::string_view text, StringScan scan = StringScan::words) noexcept
      : begin_(text.data()), cursor_(text.data()), end_(text.data() + text.size()), scan_(scan) {}

  [[nodiscard]] Sink& sink() noexcept { return sink_; }
  [[nodiscard]] const Sink& sink() const noexcept { return sink_; }
  [[nodiscard]] std::string_view text() const noexcept {
    return {begin_, static_cast<std::size_t>(end_ - begin_)};
  }

  // Skips whitespace; the next byte then stands at offset(). False at the end of the text.
  bool skip_whitespace() noexcept {
    while (cursor_ != end_ && is_whitespace(*cursor_)) ++cursor_;
    return cursor_ != end_;
  }
  // The byte at offset(); only after skip_whitespace() returned true.
  [[nodiscard]] char peek() const noexcept { return *cursor_; }
  // Whether the byte at offset() is `c` (false at the end of the text).
  [[nodiscard]] bool next_is(char c) const noexcept { return cursor_ != end_ && *cursor_ == c; }
  // Whether the byte at offset() starts a number.
  [[nodiscard]] bool next_is_number() const noexcept {
    return cursor_ != end_ && (*cursor_ == '-' || is_digit(*cursor_));
  }
  // Consumes the byte at offset().
  void advance() noexcept { ++cursor_; }
  [[nodiscard]] std::size_t offset() const noexcept {
    return static_cast<std::size_t>(cursor_ - begin_);
  }
  // The text from `start` up to offset(), such as the source of a value just read.
  [[nodiscard]] std::string_view text_since(std::size_t start) const noexcept {
    return {begin_ + start, offset() - start};
  }

  // Reads one value after optional whitespace into `out`, through the sink. `depth` counts
  // the arrays and objects already open around it.
  bool read_value(typename Sink::Value& out, std::size_t depth);

  // At an array's or object's opening bracket: consumes it, unless the container, counted by
  // `depth` with those around it, would open past max_nesting_depth.
  bool open(std::size_t depth) {
    if (depth > max_nesting_depth) return fail("recursion limit exceeded", offset());
    ++cursor_;
    return true;
  }

  // After an array's `[` (first) or one of its elements: consumes `,` and stops before the
  // next element (item), or consumes the closing `]` (end: the bracket is then the byte
  // before offset()). A `,` right before the closing bracket is a trailing-comma fault; an
  // end of text right after a `,` is left to the reader of the element.
  Next next_element(bool first);
  // The same for an object after its `{` or one of its values: consumes `,`, the next key
  // (into the string target `key`) and its `:` (item), or the closing `}` (end).
  template <class Key>
  Next next_member(bool first, Key& key);
  // The offset of the opening quote of the key next_member read last.
  [[nodiscard]] std::size_t key_offset() const noexcept { return key_offset_; }

  // A string from its opening quote, its contents told to `target` (string_targets.hpp).
  template <class Target>
  bool read_string(Target& target);
  // A number from its first byte, '-' or a digit.
  bool read_number(Number& out);

  // Succeeds when nothing but whitespace remains.
  bool read_end() { return !skip_whitespace() || fail("trailing characters", offset()); }

  // Tells the sink of the fault `description` at byte `at`; returns false.
  bool fail(std::string_view description, std::size_t at) {
    sink_.fault(description, at);
    return false;
  }

 private:
  Next stop(std::string_view description, std::size_t at) {
    fail(description, at);
    return Next::fault;
  }
  bool read_array(typename Sink::Value& out, std::size_t depth);
  bool read_object(typename Sink::Value& out, std::size_t depth);
  bool read_literal(std::string_view word, std::string_view fault);
  // The rest of a string from the first byte that needs a closer look; `run` is where the
  // string's contents start.
  template <class Target>
  bool read_string_rest(Target& target, const char* run);
  template <class Target>
  bool read_escape(Target& target);
  bool read_hex4(unsigned& code_unit);
  bool read_digits();

  const char* begin_;
  const char* cursor_;
  const char* end_;
  StringScan scan_;
  std::size_t key_offset_ = 0;
  Sink sink_;
};

// The steps are declared inline: a pass spends its time in them, and GCC weighs inlining a
// member defined outside its class by a much smaller budget unless it is declared so.
// read_string_rest, the part of a string from its first escape or multi-byte character on,
// is not, so that read_string, the common case, stays small enough to inline.
template <class Sink>
inline bool JsonWalk<Sink>::read_value(typename Sink::Value& out, std::size_t depth) {
  if (!skip_whitespace()) return fail("EOF while parsing a value", offset());
  switch (*cursor_) {
    case '{': return read_object(out, depth + 1);
    case '[': return read_array(out, depth + 1);
    case '"': {
      typename Sink::String contents;
      if (!read_string(contents)) return false;
      Sink::string(out, contents);
      return true;
    }
    case 't':
      if (!read_literal("true", "expected `true`")) return false;
      Sink::boolean(out, true);
      return true;
    case 'f':
      if (!read_literal("false", "expected `false`")) return false;
      Sink::boolean(out, false);
      return true;
    case 'n':
      if (!read_literal("null", "expected `null`")) return false;
      Sink::null(out);
      return true;
    default: {
      if (next_is_number()) {
        Number number;
        if (!read_number(number)) return false;
        Sink::number(out, number);
        return true;
      }
      if (cursor_ == begin_ && text().starts_with("\xEF\xBB\xBF")) {
        return fail("byte-order mark is not allowed", 0);
      }
      return fail("expected value", offset());
    }
  }
}

template <class Sink>
inline bool JsonWalk<Sink>::read_array(typename Sink::Value& out, std::size_t depth) {
  if (!open(depth)) return false;
  auto& elements = Sink::array(out);
  for (bool first = true;; first = false) {
    switch (next_element(first)) {
      case Next::fault: return false;
      case Next::end: return true;
      case Next::item: break;
    }
    if (!read_value(Sink::element(elements), depth)) return false;
  }
}

template <class Sink>
inline bool JsonWalk<Sink>::read_object(typename Sink::Value& out, std::size_t depth) {
  if (!open(depth)) return false;
  auto& members = Sink::object(out);
  typename Sink::Key key;
  for (bool first = true;; first = false) {
    switch (next_member(first, key)) {
      case Next::fault: return false;
      case Next::end: return true;
      case Next::item: break;
    }
    if (!read_value(Sink::member(members, key), depth)) return false;
  }
}

template <class Sink>
inline Next JsonWalk<Sink>::next_element(bool first) {
  if (!skip_whitespace()) return stop("EOF while parsing a list", offset());
  if (*cursor_ == ']') {
    ++cursor_;
    return Next::end;
  }
  if (first) return Next::item;
  if (*cursor_ != ',') return stop("expected `,` or `]`", offset());
  const std::size_t comma = offset();
  ++cursor_;
  if (skip_whitespace() && *cursor_ == ']') return stop("trailing comma", comma);
  return Next::item;
}

template <class Sink>
template <class Key>
inline Next JsonWalk<Sink>::next_member(bool first, Key& key) {
  if (!skip_whitespace()) return stop("EOF while parsing an object", offset());
  if (*cursor_ == '}') {
    ++cursor_;
    return Next::end;
  }
  if (!first) {
    if (*cursor_ != ',') return stop("expected `,` or `}`", offset());
    const std::size_t comma = offset();
    ++cursor_;
    if (!skip_whitespace()) return stop("EOF while parsing an object", offset());
    if (*cursor_ == '}') return stop("trailing comma", comma);
  }
  if (*cursor_ != '"') return stop("key must be a string", offset());
  key_offset_ = offset();
  if (!read_string(key)) return Next::fault;
  if (!skip_whitespace()) return stop("EOF while parsing an object", offset());
  if (*cursor_ != ':') return stop("expected `:`", offset());
  ++cursor_;
  return Next::item;
}

template <class Sink>
inline bool JsonWalk<Sink>::read_literal(std::string_view word, std::string_view fault) {
  for (const char expected : word) {
    if (cursor_ == end_) return fail("EOF while parsing a value", offset());
    if (*cursor_ != expected) return fail(fault, offset());
    ++cursor_;
  }
  return true;
}

template <class Sink>
inline bool JsonWalk<Sink>::read_digits() {
  if (cursor_ == end_) return fail("EOF while parsing a value", offset());
  if (!is_digit(*cursor_)) return fail("invalid number", offset());
  while (cursor_ != end_ && is_digit(*cursor_)) ++cursor_;
  return true;
}

template <class Sink>
inline bool JsonWalk<Sink>::read_number(Number& out) {
  const char* const start = cursor_;
  const bool negative = *cursor_ == '-';
  if (negative) ++cursor_;
  if (cursor_ == end_) return fail("EOF while parsing a value", offset());

  std::uint64_t magnitude = 0;
  bool fits_in_64_bits = true;
  if (*cursor_ == '0') {
    ++cursor_;
    if (cursor_ != end_ && is_digit(*cursor_)) return fail("invalid number", offset());
  } else if (is_digit(*cursor_)) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    for (; cursor_ != end_ && is_digit(*cursor_); ++cursor_) {
      const auto digit = static_cast<std::uint64_t>(*cursor_ - '0');
      if (magnitude > (limit - digit) / 10) fits_in_64_bits = false;
      magnitude = magnitude * 10 + digit;
    }
  } else {
    return fail("invalid number", offset());
  }

  bool integral = true;
  if (cursor_ != end_ && *cursor_ == '.') {
    integral = false;
    ++cursor_;
    if (!read_digits()) return false;
  }
  if (cursor_ != end_ && (*cursor_ == 'e' || *cursor_ == 'E')) {
    integral = false;
    ++cursor_;
    if (cursor_ != end_ && (*cursor_ == '+' || *cursor_ == '-')) ++cursor_;
    if (!read_digits()) return false;
  }

  constexpr auto most_negative_magnitude =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (integral && fits_in_64_bits && (!negative || magnitude <= most_negative_magnitude)) {
    out = {.kind = negative ? Number::Kind::negative_integer : Number::Kind::non_negative_integer,
           .magnitude = magnitude,
           .value = 0};
    return true;
  }

  const auto at_start = static_cast<std::size_t>(start - begin_);
  double value = 0;
  const auto [end, error] = std::from_chars(start, cursor_, value);
  if (error == std::errc::result_out_of_range) {
    if (overflows_double(std::string_view(start, static_cast<std::size_t>(cursor_ - start)))) {
      return fail("number out of range", at_start);
    }
    value = negative ? -0.0 : 0.0;
  } else if (error != std::errc{} || end != cursor_) {
    return fail("invalid number", at_start);
  }
  out = {.kind = Number::Kind::floating, .magnitude = 0, .value = value};
  return true;
}

template <class Sink>
template <class Target>
inline bool JsonWalk<Sink>::read_string(Target& target) {
  ++cursor_;  // the opening quote
  const char* const start = cursor_;
  cursor_ = skip_plain_bytes(scan_, cursor_, end_);
  // Most strings, and nearly every key, are plain bytes up to the closing quote.
  if (cursor_ != end_ && *cursor_ == '"') {
    target.plain(std::string_view(start, static_cast<std::size_t>(cursor_ - start)));
    ++cursor_;
    return true;
  }
  return read_string_rest(target, start);
}

template <class Sink>
template <class Target>
bool JsonWalk<Sink>::read_string_rest(Target& target, const char* run) {
  bool escaped = false;
  while (true) {
    if (cursor_ == end_) return fail("EOF while parsing a string", offset());
    const unsigned char c = byte_of(*cursor_);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(cursor_, end_);
      if (length == 0) return fail("invalid UTF-8 in string", offset());
      cursor_ += length;
    } else {
      const std::string_view bytes(run, static_cast<std::size_t>(cursor_ - run));
      if (c == '"') {
        if (escaped) {
          target.run(bytes);
        } else {
          target.plain(bytes);
        }
        ++cursor_;
        return true;
      }
      if (c != '\\') {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", offset());
      }
      if (escaped) {
        target.run(bytes);
      } else {
        target.first_escape(bytes,
                            std::string_view(cursor_, static_cast<std::size_t>(end_ - cursor_)));
        escaped = true;
      }
      if (!read_escape(target)) return false;
      run = cursor_;
    }
    cursor_ = skip_plain_bytes(scan_, cursor_, end_);
  }
}

// The escape at the backslash: the one-letter escapes, or \uXXXX where a high surrogate must
// be followed at once by the escape of a low one.
template <class Sink>
template <class Target>
inline bool JsonWalk<Sink>::read_escape(Target& target) {
  const std::size_t backslash = offset();
  ++cursor_;
  if (cursor_ == end_) return fail("EOF while parsing a string", offset());
  // The one-letter escapes and the bytes they stand for.
  char decoded = 0;
  switch (*cursor_) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': break;
    default: return fail("invalid escape", offset());
  }
  if (*cursor_ != 'u') {
    target.byte(decoded);
    ++cursor_;
    return true;
  }
  ++cursor_;
  unsigned unit = 0;
  if (!read_hex4(unit)) return false;
  if (unit < 0xD800 || unit > 0xDFFF) {
    target.code_point(unit);
    return true;
  }
  constexpr std::string_view unpaired = "unpaired surrogate in \\u escape";
  if (unit >= 0xDC00) return fail(unpaired, backslash);
  for (const char expected : {'\\', 'u'}) {
    if (cursor_ == end_) return fail("EOF while parsing a string", offset());
    if (*cursor_ != expected) return fail(unpaired, backslash);
    ++cursor_;
  }
  unsigned low = 0;
  if (!read_hex4(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return fail(unpaired, backslash);
  target.code_point(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

template <class Sink>
inline bool JsonWalk<Sink>::read_hex4(unsigned& code_unit) {
  code_unit = 0;
  for (int i = 0; i < 4; ++i, ++cursor_) {
    if (cursor_ == end_) return fail("EOF while parsing a string", offset());
    const int digit = hex_value(*cursor_);
    if (digit < 0) return fail("invalid escape", offset());
    code_unit = code_unit * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

}  // namespace link_client::digest::detail
