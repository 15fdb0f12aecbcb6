// The strict JSON reader: a recursive-descent parser over a byte cursor that builds Json
// values in place (strings from whole runs of bytes, members moved into their objects).
#include "json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

#include "json_grammar.hpp"
#include "release.hpp"

namespace link_client::digest::detail {

namespace {

// Expects a code point that is no surrogate and at most U+10FFFF, which read_escape ensures before
// calling. U+00E9, for example, becomes the bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The bytes from `from` to the string's closing quote (or to `end`), escapes counted as
// written. No escape decodes to more bytes than it is written with, so this bounds the
// decoded length of the rest of the string.
std::size_t raw_length_to_closing_quote(const char* from, const char* end) {
  // An escape is stepped over as two bytes so that the quote in `\"` does not end the count; a
  // lone backslash at the end of the text counts as one.
  const char* p = from;
  while (p != end && *p != '"') p += (*p == '\\' && p + 1 != end) ? 2 : 1;
  return static_cast<std::size_t>(p - from);
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  JsonReader reader(text);
  Json value;
  const ReleasedOnExit release_value(value);  // a partial document on a fault, or moved out
  // The check for trailing text runs only after a whole value was read, so the message describes
  // the first fault met.
  if (!reader.read_value(value, 0) || !reader.read_end()) {
    return std::unexpected(reader.error_message());
  }
  return value;
}

// The reader keeps pointers into the text and copies nothing, so the text must outlive it,
// error_message included.
JsonReader::JsonReader(std::string_view text) noexcept
    : begin_(text.data()), cursor_(text.data()), end_(text.data() + text.size()) {}

// Returns false exactly when the text is used up, so after a true result the cursor may be
// dereferenced.
bool JsonReader::skip_whitespace() noexcept {
  while (cursor_ != end_ && is_whitespace(*cursor_)) ++cursor_;
  return cursor_ != end_;
}

std::string_view JsonReader::text_since(std::size_t start) const noexcept {
  return {begin_ + start, offset() - start};
}

// Returns false so that a caller can record the fault and give up in one statement; `at` counts
// bytes from the start of the text.
bool JsonReader::fail(std::string description, std::size_t at) {
  fault_ = std::move(description);
  fault_offset_ = at;
  return false;
}

bool JsonReader::fail_at_end(std::string_view what) {
  return fail(std::string("EOF while parsing ").append(what), offset());
}

std::string JsonReader::error_message() const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < fault_offset_; ++i) {
    if (begin_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = fault_offset_ - line_start + 1;
  return fault_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool JsonReader::read_end() { return !skip_whitespace() || fail("trailing characters", offset()); }

// `depth` is the number of containers already open around this value. The document itself starts
// at 0, so the outermost array or object gets depth 1, and the limit checked in read_array and
// read_object also bounds this recursion.
bool JsonReader::read_value(Json& out, std::size_t depth) {
  if (!skip_whitespace()) return fail_at_end("a value");
  switch (*cursor_) {
    case '{': return read_object(out, depth + 1);
    case '[': return read_array(out, depth + 1);
    case '"': {
      std::string text;
      if (!read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't': return read_literal("true", Json(true), out);
    case 'f': return read_literal("false", Json(false), out);
    case 'n': return read_literal("null", Json(nullptr), out);
    default:
      if (*cursor_ == '-' || is_digit(*cursor_)) return read_number(out);
      // The mark is named only at the very first byte; later in the text the same bytes get the
      // general message.
      if (cursor_ == begin_ && std::string_view(begin_, end_).starts_with("\xEF\xBB\xBF")) {
        return fail("byte-order mark is not allowed", 0);
      }
      return fail("expected value", offset());
  }
}

// Comparing byte by byte puts the fault at the first wrong byte: "trux" fails at offset 3. What
// follows the word is left to the caller, so "truex" yields true and the "x" is then refused as
// trailing or misplaced text.
bool JsonReader::read_literal(std::string_view word, Json value, Json& out) {
  for (const char expected : word) {
    if (cursor_ == end_) return fail_at_end("a value");
    if (*cursor_ != expected) {
      return fail(std::string("expected `").append(word).append("`"), offset());
    }
    ++cursor_;
  }
  out = std::move(value);
  return true;
}

// Checks the grammar and gathers the integer value in one walk. Integers that fit become unsigned,
// or signed when a minus sign is present; all other numbers become doubles.
bool JsonReader::read_number(Json& out) {
  const char* const start = cursor_;
  const bool negative = *cursor_ == '-';
  if (negative) ++cursor_;
  if (cursor_ == end_) return fail_at_end("a value");

  std::uint64_t magnitude = 0;
  bool fits_in_64_bits = true;
  if (*cursor_ == '0') {
    ++cursor_;
    if (cursor_ != end_ && is_digit(*cursor_)) return fail("invalid number", offset());
  } else if (is_digit(*cursor_)) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    for (; cursor_ != end_ && is_digit(*cursor_); ++cursor_) {
      const auto digit = static_cast<std::uint64_t>(*cursor_ - '0');
      // Tested before multiplying, as the product could wrap. The largest value,
      // 18446744073709551615, passes; with a last digit of 6 the bound drops to
      // 1844674407370955160 and the flag clears. It stays cleared, so the wrapped magnitude is not
      // used.
      if (magnitude > (limit - digit) / 10) fits_in_64_bits = false;
      magnitude = magnitude * 10 + digit;
    }
  } else {
    return fail("invalid number", offset());
  }

  bool integral = true;
  const auto read_digits = [this] {
    if (cursor_ == end_) return fail_at_end("a value");
    if (!is_digit(*cursor_)) return fail("invalid number", offset());
    while (cursor_ != end_ && is_digit(*cursor_)) ++cursor_;
    return true;
  };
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

  if (integral && fits_in_64_bits) {
    if (!negative) {
      out = Json::number_unsigned_t{magnitude};
      return true;
    }
    constexpr auto most_negative_magnitude =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    // -9223372036854775808 still fits as an integer; one further down falls through to the double.
    // "-0" becomes the integer 0, while "-0.0" keeps its sign as a double.
    if (magnitude <= most_negative_magnitude) {
      // Two's complement negation of the magnitude, done in unsigned arithmetic.
      out = static_cast<Json::number_integer_t>(0 - magnitude);
      return true;
    }
  }

  double value = 0;
  const auto [end, error] = std::from_chars(start, cursor_, value);
  if (error == std::errc::result_out_of_range) {
    const std::string_view number(start, static_cast<std::size_t>(cursor_ - start));
    if (overflows_double(number)) {
      return fail("number out of range", static_cast<std::size_t>(start - begin_));
    }
    // Too small for a double: from_chars leaves `value` untouched on a range error, so the zero
    // and its sign are set here. "-1e-400" gives -0.0.
    value = negative ? -0.0 : 0.0;
  } else if (error != std::errc{} || end != cursor_) {
    return fail("invalid number", static_cast<std::size_t>(start - begin_));
  }
  out = value;
  return true;
}

// Replaces whatever `out` held, so next_member can reuse one key string. Without escapes the text
// is assigned in a single copy; otherwise runs of plain bytes and decoded escapes are appended in
// turn.
bool JsonReader::read_string(std::string& out) {
  ++cursor_;  // the opening quote
  const char* run = cursor_;
  bool escaped = false;  // whether `out` already holds the part before `run`
  while (true) {
    // The common case: a run of plain bytes, copied in one piece below.
    while (cursor_ != end_) {
      const unsigned char c = byte_of(*cursor_);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++cursor_;
      } else if (c >= 0x80) {
        const std::size_t length = utf8_sequence_length(cursor_, end_);
        if (length == 0) return fail("invalid UTF-8 in string", offset());
        cursor_ += length;
      } else {
        break;
      }
    }
    if (cursor_ == end_) return fail_at_end("a string");
    const auto run_length = static_cast<std::size_t>(cursor_ - run);
    if (*cursor_ == '"') {
      if (escaped) {
        out.append(run, run_length);
      } else {
        out.assign(run, run_length);
      }
      ++cursor_;
      return true;
    }
    // The scan above stops at a quote, a backslash or a byte below 0x20, so only a control
    // character is left here.
    if (*cursor_ != '\\') {
      return fail("control character (\\u0000-\\u001F) found while parsing a string", offset());
    }
    if (!escaped) {
      // Room for the whole decoded string at once: no growth, and no spare capacity held
      // for as long as the value lives.
      out.clear();
      // For `ab\ncd` this reserves 2 + 4 bytes, enough for the 5 decoded ones.
      out.reserve(run_length + raw_length_to_closing_quote(cursor_, end_));
      escaped = true;
    }
    out.append(run, run_length);
    if (!read_escape(out)) return false;
    run = cursor_;
  }
}

bool JsonReader::read_escape(std::string& out) {
  const std::size_t backslash = offset();
  ++cursor_;
  if (cursor_ == end_) return fail_at_end("a string");
  // The one-letter escapes and the bytes they stand for.
  constexpr std::string_view letters = "\"\\/bfnrt";
  constexpr std::string_view bytes = "\"\\/\b\f\n\r\t";
  // Both strings must keep the same order: "n" is at index 5 in each.
  if (const auto index = letters.find(*cursor_); index != std::string_view::npos) {
    out += bytes[index];
    ++cursor_;
    return true;
  }
  if (*cursor_ != 'u') return fail("invalid escape", offset());
  ++cursor_;
  unsigned unit = 0;
  if (!read_hex4(unit)) return false;
  if (unit < 0xD800 || unit > 0xDFFF) {
    append_utf8(out, unit);
    return true;
  }
  // A surrogate: only a high half followed at once by a low half's escape makes a character.
  constexpr std::string_view unpaired = "unpaired surrogate in \\u escape";
  if (unit >= 0xDC00) return fail(std::string(unpaired), backslash);
  for (const char expected : {'\\', 'u'}) {
    if (cursor_ == end_) return fail_at_end("a string");
    if (*cursor_ != expected) return fail(std::string(unpaired), backslash);
    ++cursor_;
  }
  unsigned low = 0;
  if (!read_hex4(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return fail(std::string(unpaired), backslash);
  append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

// Takes exactly four digits in either case and leaves the cursor after them; on a fault it stands
// at the offending byte.
bool JsonReader::read_hex4(unsigned& code_unit) {
  code_unit = 0;
  for (int i = 0; i < 4; ++i, ++cursor_) {
    if (cursor_ == end_) return fail_at_end("a string");
    const int digit = hex_value(*cursor_);
    if (digit < 0) return fail("invalid escape", offset());
    code_unit = code_unit * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

bool JsonReader::read_array(Json& out, std::size_t depth) {
  if (depth > max_nesting_depth) return fail("recursion limit exceeded", offset());
  ++cursor_;  // `[`
  out = Json::value_t::array;
  auto& elements = *out.get_ptr<Json::array_t*>();
  for (bool first = true;; first = false) {
    switch (next_element(first)) {
      case Next::fault: return false;
      case Next::end: return true;
      case Next::item: break;
    }
    // The element is filled in place. Nested reads write inside it and do not touch `elements`, so
    // the reference stays valid until the call returns.
    if (!read_value(elements.emplace_back(), depth)) return false;
  }
}

bool JsonReader::read_object(Json& out, std::size_t depth) {
  if (depth > max_nesting_depth) return fail("recursion limit exceeded", offset());
  ++cursor_;  // `{`
  out = Json::value_t::object;
  auto& members = *out.get_ptr<Json::object_t*>();
  MemberKey key;
  for (bool first = true;; first = false) {
    switch (next_member(first, key)) {
      case Next::fault: return false;
      case Next::end: return true;
      case Next::item: break;
    }
    // A repeated key keeps its place and takes the later value.
    if (!read_value(members.try_emplace(std::move(key.text)).first->second, depth)) return false;
  }
}

// On `item` the cursor stands where a value should start, which read_value then checks: "[,1]" is
// refused there with "expected value".
JsonReader::Next JsonReader::next_element(bool first) {
  if (!skip_whitespace()) return stop_at_end("a list");
  if (*cursor_ == ']') {
    ++cursor_;
    return Next::end;
  }
  if (first) return Next::item;
  if (*cursor_ != ',') return stop("expected `,` or `]`", offset());
  const std::size_t comma = offset();
  ++cursor_;
  // Reported at the comma rather than the bracket: "[1,]" fails at column 3.
  if (skip_whitespace() && *cursor_ == ']') return stop("trailing comma", comma);
  return Next::item;  // an end of text here is reported by the reader of the value
}

// On `item` the key has been read and the cursor is just past its colon, ready for read_value.
// `key.offset` is the position of the key's opening quote.
JsonReader::Next JsonReader::next_member(bool first, MemberKey& key) {
  if (!skip_whitespace()) return stop_at_end("an object");
  if (*cursor_ == '}') {
    ++cursor_;
    return Next::end;
  }
  if (!first) {
    if (*cursor_ != ',') return stop("expected `,` or `}`", offset());
    const std::size_t comma = offset();
    ++cursor_;
    // Unlike in a list, the end of text must be caught here, because a key is read before any
    // value.
    if (!skip_whitespace()) return stop_at_end("an object");
    if (*cursor_ == '}') return stop("trailing comma", comma);
  }
  if (*cursor_ != '"') return stop("key must be a string", offset());
  key.offset = offset();
  if (!read_string(key.text)) return Next::fault;
  if (!skip_whitespace()) return stop_at_end("an object");
  if (*cursor_ != ':') return stop("expected `:`", offset());
  ++cursor_;
  return Next::item;
}

// Turns fail's false into the `fault` result, which the loops in read_array and read_object pass
// on as false.
JsonReader::Next JsonReader::stop(std::string description, std::size_t at) {
  fail(std::move(description), at);
  return Next::fault;
}

JsonReader::Next JsonReader::stop_at_end(std::string_view what) {
  fail_at_end(what);
  return Next::fault;
}

}  // namespace link_client::digest::detail
