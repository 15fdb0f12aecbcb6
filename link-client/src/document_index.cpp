// The indexing pass: a recursive-descent walk over the text that checks what the reader
// checks and builds nothing but the index.
//
// Most of a transcript is string contents, so strings are skipped eight bytes at a time while
// none of the eight needs a closer look (a quote, a backslash, a control byte or a byte of a
// multi-byte character). Keys are compared as written when they hold no escape, which is how
// gateways write them; a key with an escape is decoded first.
#include "document_index.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "echo_reader.hpp"
#include "json_grammar.hpp"
#include "json_reader.hpp"
#include "release.hpp"

namespace link_client::digest::detail {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

// The bytes of `word` that need more than skipping inside a string ('"', '\\', a byte below
// 0x20, or one from 0x80 up), as a mask with the high bit of each such byte set. Bytes
// above the first flagged one may be flagged wrongly (a borrow runs upward); the first
// flagged byte, in the order of significance, is always right.
constexpr std::uint64_t attention_mask(std::uint64_t word) {
  const std::uint64_t quote = word ^ (ones * '"');
  const std::uint64_t backslash = word ^ (ones * '\\');
  return (word | ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
          ((backslash - ones) & ~backslash)) &
         high_bits;
}

// The first byte from `p` on that needs more than skipping inside a string, looked at one by
// one.
inline const char* skip_plain_bytes_one_by_one(const char* p, const char* end) {
  while (p != end) {
    const unsigned char c = byte_of(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++p;
  }
  return p;
}

// The same, eight bytes at a time while a whole word needs nothing. Where a word's bytes are
// stored least significant first, the first byte to look at comes straight from the mask;
// elsewhere the word is looked at one byte at a time.
inline const char* skip_plain_string_bytes(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t mask = attention_mask(word);
    if (mask == 0) {
      p += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      return p + std::countr_zero(mask) / 8;
    } else {
      break;
    }
  }
  return skip_plain_bytes_one_by_one(p, end);
}

// A number as the reader would type it, for the callers that read sequence numbers.
struct Number {
  bool usable = false;  // a plain integer the reader keeps as 0 to 2^64-1 (or "-0")
  Seq value = 0;
};

// A string value seen inside a Context entry's body.
struct StringSpan {
  bool present = false;
  bool escaped = false;
  std::string_view raw;  // between the quotes, as written
};

constexpr std::string_view echo_kind = "drovan_message";

class Indexer {
 public:
  Indexer(std::string_view text, DocumentIndex& index, StringScan scan, RowObserver* observer)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        index_(index),
        scan_(scan),
        observer_(observer) {
    index_.text = text;
    index_.rows.clear();
    index_.seqs.clear();
    index_.echo_ids.clear();
  }

  bool snapshot(SnapshotIndex& snapshot) {
    snapshot.has_turns = false;
    snapshot.predates_window = false;
    if (!skip_whitespace()) return false;
    if (*p_ != '{') return skip_value(0) && at_end();
    ++p_;
    Key key;
    for (bool first = true;; first = false) {
      switch (next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: return at_end();
        case Next::item: break;
      }
      // A repeated key counts by its last value, as in the reader's objects.
      if (key.text == "turns") {
        snapshot.has_turns = skip_whitespace() && *p_ == '[';
        if (!snapshot.has_turns) {
          if (!skip_value(1)) return false;
          continue;
        }
        if (!rows(2)) return false;
      } else if (key.text == "after_predates_window") {
        snapshot.predates_window = skip_whitespace() && *p_ == 't';
        if (!skip_value(1)) return false;
      } else if (!skip_value(1)) {
        return false;
      }
    }
  }

  bool delta(DeltaIndex& delta) {
    if (!skip_whitespace()) return false;
    if (*p_ == '{') {
      ++p_;
      bool seen[3] = {false, false, false};
      Key key;
      for (bool first = true;; first = false) {
        switch (next_member(first, key)) {
          case Next::fault: return false;
          case Next::end: return seen[0] && seen[1] && seen[2] && at_end();
          case Next::item: break;
        }
        int field = -1;
        if (key.text == "version") field = 0;
        if (key.text == "from") field = 1;
        if (key.text == "turns") field = 2;
        if (field < 0) {
          if (!skip_value(1)) return false;
          continue;
        }
        if (seen[field]) return false;  // a field named twice
        seen[field] = true;
        if (!delta_field(field, delta)) return false;
      }
    }
    if (*p_ != '[') return false;
    ++p_;
    for (int field = 0; field < 3; ++field) {
      switch (next_element(field == 0)) {
        case Next::fault:
        case Next::end: return false;  // fewer than three elements
        case Next::item: break;
      }
      if (!delta_field(field, delta)) return false;
    }
    return next_element(false) == Next::end && at_end();
  }

 private:
  enum class Next { item, end, fault };

  // An object key: as written when it holds no escape, else decoded into `decoded`.
  struct Key {
    std::string_view text;
    std::string decoded;
  };

  bool skip_whitespace() {
    while (p_ != end_ && is_whitespace(*p_)) ++p_;
    return p_ != end_;
  }

  bool at_end() { return !skip_whitespace(); }

  // After a container's opening bracket (first) or one of its elements: consumes a ',' and
  // stops before the next element, or consumes the closing ']'.
  Next next_element(bool first) {
    if (!skip_whitespace()) return Next::fault;
    if (*p_ == ']') {
      ++p_;
      return Next::end;
    }
    if (!first) {
      if (*p_ != ',') return Next::fault;
      ++p_;
      if (!skip_whitespace() || *p_ == ']') return Next::fault;  // a trailing comma
    }
    return Next::item;
  }

  // The same for an object: consumes a ',', the key and its ':', or the closing '}'.
  Next next_member(bool first, Key& key) {
    if (!skip_whitespace()) return Next::fault;
    if (*p_ == '}') {
      ++p_;
      return Next::end;
    }
    if (!first) {
      if (*p_ != ',') return Next::fault;
      ++p_;
      if (!skip_whitespace()) return Next::fault;
    }
    if (*p_ != '"' || !read_key(key) || !skip_whitespace() || *p_ != ':') return Next::fault;
    ++p_;
    return Next::item;
  }

  bool read_key(Key& key) {
    const char* start = p_;
    bool escaped = false;
    if (!skip_string(escaped)) return false;
    if (!escaped) {
      key.text = std::string_view(start + 1, static_cast<std::size_t>(p_ - start) - 2);
      return true;
    }
    // Rare: decode with the reader, which takes exactly the strings skip_string takes.
    std::expected<Json, std::string> value =
        parse_json(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    if (!value || !value->is_string()) return false;
    key.decoded = std::move(value->get_ref<std::string&>());
    key.text = key.decoded;
    return true;
  }

  // A string from its opening quote; `escaped` tells whether it held an escape.
  bool skip_string(bool& escaped) {
    ++p_;
    while (true) {
      p_ = scan_ == StringScan::words ? skip_plain_string_bytes(p_, end_)
                                      : skip_plain_bytes_one_by_one(p_, end_);
      if (p_ == end_) return false;
      const unsigned char c = byte_of(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (!skip_escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c >= 0x80) {
        const std::size_t length = utf8_sequence_length(p_, end_);
        if (length == 0) return false;
        p_ += length;
      } else {
        ++p_;
      }
    }
  }

  bool skip_hex4(unsigned& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ == end_) return false;
      const int digit = hex_value(*p_);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return true;
  }

  // The escape at the backslash: the one-letter escapes, or \uXXXX where a high surrogate
  // must be followed at once by the escape of a low one.
  bool skip_escape() {
    ++p_;
    if (p_ == end_) return false;
    if (std::string_view("\"\\/bfnrt").find(*p_) != std::string_view::npos) {
      ++p_;
      return true;
    }
    if (*p_ != 'u') return false;
    ++p_;
    unsigned unit = 0;
    if (!skip_hex4(unit)) return false;
    if (unit < 0xD800 || unit > 0xDFFF) return true;
    if (unit >= 0xDC00) return false;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    unsigned low = 0;
    return skip_hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
  }

  bool skip_digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  // A number from its first byte ('-' or a digit), by the reader's grammar and range.
  bool read_number(Number& number) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    std::uint64_t magnitude = 0;
    bool fits_in_64_bits = true;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return false;
    } else if (is_digit(*p_)) {
      constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (magnitude > (limit - digit) / 10) fits_in_64_bits = false;
        magnitude = magnitude * 10 + digit;
      }
    } else {
      return false;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!skip_digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skip_digits()) return false;
    }
    constexpr auto most_negative_magnitude =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (integral && fits_in_64_bits && (!negative || magnitude <= most_negative_magnitude)) {
      // The reader keeps these as integers; a usable sequence number is one from 0 up,
      // "-0" included.
      number.usable = !negative || magnitude == 0;
      number.value = negative ? 0 : magnitude;
      return true;
    }
    number.usable = false;
    return fits_double(std::string_view(start, static_cast<std::size_t>(p_ - start)));
  }

  bool skip_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Any value, after optional whitespace. `depth` counts the arrays and objects open around
  // it; one that would open past the nesting limit is refused, as the reader does.
  bool skip_value(std::size_t depth) {
    if (!skip_whitespace()) return false;
    switch (*p_) {
      case '{': return skip_object(depth + 1);
      case '[': return skip_array(depth + 1);
      case '"': {
        bool escaped = false;
        return skip_string(escaped);
      }
      case 't': return skip_literal("true");
      case 'f': return skip_literal("false");
      case 'n': return skip_literal("null");
      default: {
        if (*p_ != '-' && !is_digit(*p_)) return false;
        Number number;
        return read_number(number);
      }
    }
  }

  bool skip_array(std::size_t depth) {
    if (depth > max_nesting_depth) return false;
    ++p_;
    for (bool first = true;; first = false) {
      switch (next_element(first)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (!skip_value(depth)) return false;
    }
  }

  bool skip_object(std::size_t depth) {
    if (depth > max_nesting_depth) return false;
    ++p_;
    Key key;
    for (bool first = true;; first = false) {
      switch (next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (!skip_value(depth)) return false;
    }
  }

  // A number value that may be a sequence number; anything else is checked and counts as
  // absent.
  bool read_sequence_number(std::size_t depth, Number& out) {
    out = Number{};
    if (!skip_whitespace()) return false;
    if (*p_ != '-' && !is_digit(*p_)) return skip_value(depth);
    return read_number(out);
  }

  bool delta_field(int field, DeltaIndex& delta) {
    if (field == 2) {
      if (!skip_whitespace() || *p_ != '[') return false;
      return rows(2);
    }
    if (!skip_whitespace() || (*p_ != '-' && !is_digit(*p_))) return false;
    Number number;
    if (!read_number(number) || !number.usable) return false;
    (field == 0 ? delta.version : delta.from) = number.value;
    return true;
  }

  // The rows array, from its '['; `depth` counts it. Rows found earlier (a "turns" key
  // repeated) are forgotten: the last one counts.
  bool rows(std::size_t depth) {
    if (!index_.rows.empty() && observer_ != nullptr) observer_->rows_restarted();
    index_.rows.clear();
    index_.seqs.clear();
    index_.echo_ids.clear();
    ++p_;
    for (bool first = true;; first = false) {
      switch (next_element(first)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (!row(depth)) return false;
    }
  }

  bool row(std::size_t depth) {
    IndexedRow& row = index_.rows.emplace_back();
    row.offset = static_cast<std::size_t>(p_ - begin_);
    row.seq_begin = index_.seqs.size();
    row.echo_begin = index_.echo_ids.size();
    if (*p_ == '{') {
      if (!row_object(row, depth + 1)) return false;
    } else if (!skip_value(depth)) {
      return false;
    }
    row.size = static_cast<std::size_t>(p_ - begin_) - row.offset;
    if (observer_ != nullptr) observer_->row_indexed(index_, index_.rows.size() - 1);
    return true;
  }

  // A row that is an object: its input_seq and its entries, by their last occurrence.
  bool row_object(IndexedRow& row, std::size_t depth) {
    if (depth > max_nesting_depth) return false;
    ++p_;
    // The input_seq goes first in the row's seqs; its slot is kept until the row ends.
    index_.seqs.push_back(0);
    Number own;
    Key key;
    for (bool first = true;; first = false) {
      switch (next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: break;
        case Next::item:
          if (key.text == "input_seq") {
            if (!read_sequence_number(depth, own)) return false;
          } else if (key.text == "entries") {
            index_.seqs.resize(row.seq_begin + 1);
            index_.echo_ids.resize(row.echo_begin);
            if (!skip_whitespace()) return false;
            if (*p_ == '[') {
              if (!entries(depth + 1)) return false;
            } else if (!skip_value(depth)) {
              return false;
            }
          } else if (!skip_value(depth)) {
            return false;
          }
          continue;
      }
      break;
    }
    row.has_input_seq = own.usable;
    if (own.usable) {
      index_.seqs[row.seq_begin] = own.value;
    } else {
      index_.seqs.erase(index_.seqs.begin() + static_cast<std::ptrdiff_t>(row.seq_begin));
    }
    row.seq_count = index_.seqs.size() - row.seq_begin;
    row.echo_count = index_.echo_ids.size() - row.echo_begin;
    return true;
  }

  bool entries(std::size_t depth) {
    if (depth > max_nesting_depth) return false;
    ++p_;
    for (bool first = true;; first = false) {
      switch (next_element(first)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (*p_ == '{') {
        if (!entry(depth + 1)) return false;
      } else if (!skip_value(depth)) {
        return false;
      }
    }
  }

  // What an entry's body holds of interest: the "seq" of the body under the entry's first key,
  // and the "kind" and "body" of its Context body.
  struct Body {
    Number seq;
    StringSpan kind;
    bool body_is_string = false;
  };

  // An entry: its seq is the "seq" of the body under its first key in byte order (the last
  // value of that key if it repeats); it may be an echo when its "Context" body has the kind
  // "drovan_message" and a string "body".
  bool entry(std::size_t depth) {
    if (depth > max_nesting_depth) return false;
    const char* start = p_;
    ++p_;
    Number seq;
    Body context;
    bool has_context = false;
    std::string_view first_key;
    std::string first_key_storage;
    Key key;
    for (bool first = true;; first = false) {
      switch (next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: break;
        case Next::item: {
          const bool is_first_key = first || key.text <= first_key;
          const bool is_context = key.text == "Context";
          if (!is_first_key && !is_context) {
            if (!skip_value(depth)) return false;
            continue;
          }
          Body body;
          if (!skip_whitespace()) return false;
          if (*p_ == '{') {
            if (!entry_body(depth + 1, body)) return false;
          } else if (!skip_value(depth)) {
            return false;
          }
          if (is_first_key) {
            if (key.text.data() == key.decoded.data()) {
              first_key_storage = key.decoded;
              first_key = first_key_storage;
            } else {
              first_key = key.text;
            }
            seq = body.seq;
          }
          if (is_context) {
            context = body;
            has_context = true;
          }
          continue;
        }
      }
      break;
    }
    if (seq.usable) index_.seqs.push_back(seq.value);
    if (has_context && is_echo_kind(context.kind) && context.body_is_string) {
      return add_echo_id(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    }
    return true;
  }

  bool entry_body(std::size_t depth, Body& body) {
    if (depth > max_nesting_depth) return false;
    ++p_;
    Key key;
    for (bool first = true;; first = false) {
      switch (next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (key.text == "seq") {
        if (!read_sequence_number(depth, body.seq)) return false;
        continue;
      }
      const bool kind = key.text == "kind";
      if (!kind && key.text != "body") {
        if (!skip_value(depth)) return false;
        continue;
      }
      if (!skip_whitespace()) return false;
      const bool is_string = *p_ == '"';
      StringSpan span{.present = is_string, .escaped = false, .raw = {}};
      if (is_string) {
        const char* start = p_;
        if (!skip_string(span.escaped)) return false;
        span.raw = std::string_view(start + 1, static_cast<std::size_t>(p_ - start) - 2);
      } else if (!skip_value(depth)) {
        return false;
      }
      if (kind) {
        body.kind = span;
      } else {
        body.body_is_string = is_string;
      }
    }
  }

  static bool is_echo_kind(const StringSpan& kind) {
    if (!kind.present) return false;
    if (!kind.escaped) return kind.raw == echo_kind;
    const std::string quoted = "\"" + std::string(kind.raw) + "\"";
    const std::expected<Json, std::string> value = parse_json(quoted);
    return value && value->is_string() && value->get_ref<const std::string&>() == echo_kind;
  }

  // Reads an echo's msg-id the way own_echo_msg_id does, from the entry's own text.
  bool add_echo_id(std::string_view entry_text) {
    std::expected<Json, std::string> entry = parse_json(entry_text);
    if (!entry) return false;
    const ReleasedOnExit release_entry(*entry);
    if (std::optional<std::string> msg_id = read_echo_msg_id(*entry)) {
      index_.echo_ids.push_back(std::move(*msg_id));
    }
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  DocumentIndex& index_;
  StringScan scan_;
  RowObserver* observer_;
};

}  // namespace

bool index_snapshot(std::string_view text, SnapshotIndex& index, StringScan scan,
                    RowObserver* observer) {
  return Indexer(text, index, scan, observer).snapshot(index);
}

bool index_delta(std::string_view text, DeltaIndex& index, StringScan scan) {
  return Indexer(text, index, scan, nullptr).delta(index);
}

}  // namespace link_client::digest::detail
