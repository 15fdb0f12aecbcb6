// Reading a Delta from JSON text as it streams by: each field is checked where it stands,
// so a fault is reported at its own position, and the rows are built once, straight into
// Delta::turns.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "boundary.hpp"
#include "delta_reader.hpp"
#include "json/json_reader.hpp"
#include "link_client/digest.hpp"
#include "release.hpp"

namespace link_client::digest {

namespace {

using detail::JsonReader;

// The fields in declaration order: the order of the array form, and the order in which
// missing fields are looked for.
enum class Field : std::size_t { version, from, turns };
constexpr std::array<std::string_view, 3> field_names{"version", "from", "turns"};
constexpr std::size_t field_count = field_names.size();

constexpr std::string_view unsigned_expectation = "an unsigned 64-bit integer";
constexpr std::string_view turns_expectation = "a sequence";
constexpr std::string_view delta_expectation = "struct Delta";

// Depths of the values read: fields sit inside the document's object or array, rows inside
// the turns array. The nesting limit counts from the document root.
constexpr std::size_t field_depth = 1;
constexpr std::size_t row_depth = 2;

// The source text of a value as quoted in a message, shortened past a few dozen bytes
// (never inside a UTF-8 sequence).
std::string excerpt(std::string_view source) {
  constexpr std::size_t limit = 48;
  if (source.size() <= limit) return std::string(source);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
  return std::string(source.substr(0, cut)).append("...");
}

// Whether a number is written as a plain integer (no fraction, no exponent), whatever its range.
bool written_as_integer(const Json& value, std::string_view source) {
  return value.is_number() && source.find_first_of(".eE") == std::string_view::npos;
}

// What a message says was found, for a scalar value read from `source`. Numbers are quoted
// as written; an integer too large for any integer type is still called an integer.
std::string describe_scalar(const Json& value, std::string_view source) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + std::string(source) + "`";
    case Json::value_t::string: return "string " + excerpt(source);
    default: break;
  }
  const std::string_view kind =
      written_as_integer(value, source) ? "integer `" : "floating point `";
  return std::string(kind).append(excerpt(source)).append("`");
}

class DeltaReader {
 public:
  explicit DeltaReader(std::string_view text) : reader_(text) {}
  DeltaReader(const DeltaReader&) = delete;
  DeltaReader(DeltaReader&&) = delete;
  DeltaReader& operator=(const DeltaReader&) = delete;
  DeltaReader& operator=(DeltaReader&&) = delete;
  // Rows read before a fault (or before memory ran out) are freed without allocating; after
  // a successful read they have moved out.
  ~DeltaReader() {
    for (Json& row : delta_.turns) detail::release(row);
  }

  std::expected<Delta, std::string> read() {
    const bool has_value = reader_.skip_whitespace();
    bool ok = false;
    if (has_value && reader_.peek() == '{') {
      reader_.advance();
      ok = read_object_form();
    } else if (has_value && reader_.peek() == '[') {
      reader_.advance();
      ok = read_array_form();
    } else {
      ok = reject_value(delta_expectation, 0);  // also reports empty text
    }
    if (!ok || !reader_.read_end()) return std::unexpected(reader_.error_message());
    return std::move(delta_);
  }

 private:
  bool read_object_form() {
    std::array<bool, field_count> seen{};
    detail::StringContents key;
    for (bool first = true;; first = false) {
      switch (reader_.next_member(first, key)) {
        case detail::Next::fault: return false;
        case detail::Next::end: return check_all_seen(seen);
        case detail::Next::item: break;
      }
      std::size_t index = 0;
      while (index < field_count && field_names[index] != key.view()) ++index;
      if (index == field_count) {
        Json skipped;  // a member of no field: its value must still be valid JSON
        const detail::ReleasedOnExit release_skipped(skipped);
        if (!reader_.read_value(skipped, field_depth)) return false;
        continue;
      }
      if (seen[index]) {
        return reader_.fail("duplicate field `" + std::string(key.view()) + "`",
                            reader_.key_offset());
      }
      seen[index] = true;
      if (!read_field(static_cast<Field>(index))) return false;
    }
  }

  // At the object's closing brace: the first field missing, in declaration order, is the fault.
  bool check_all_seen(const std::array<bool, field_count>& seen) {
    for (std::size_t index = 0; index < field_count; ++index) {
      if (!seen[index]) {
        return reader_.fail("missing field `" + std::string(field_names[index]) + "`",
                            reader_.offset() - 1);
      }
    }
    return true;
  }

  bool read_array_form() {
    for (std::size_t index = 0; index < field_count; ++index) {
      switch (reader_.next_element(index == 0)) {
        case detail::Next::fault: return false;
        case detail::Next::end:
          return reader_.fail(
              "invalid length " + std::to_string(index) + ", expected struct Delta with 3 elements",
              reader_.offset() - 1);
        case detail::Next::item: break;
      }
      if (!read_field(static_cast<Field>(index))) return false;
    }
    switch (reader_.next_element(false)) {
      case detail::Next::fault: return false;
      case detail::Next::end: return true;
      case detail::Next::item: break;
    }
    // A fourth element: the document goes on past the record.
    if (!reader_.skip_whitespace()) return reader_.fail_at_end("a value");
    return reader_.fail("trailing characters", reader_.offset());
  }

  bool read_field(Field field) {
    switch (field) {
      case Field::version: return read_unsigned(delta_.version);
      case Field::from: return read_unsigned(delta_.from);
      case Field::turns: return read_turns();
    }
    return false;
  }

  bool read_unsigned(std::uint64_t& out) {
    if (reader_.skip_whitespace() && (reader_.peek() == '[' || reader_.peek() == '{')) {
      return reject_value(unsigned_expectation, field_depth);
    }
    const std::size_t start = reader_.offset();
    Json value;
    if (!reader_.read_value(value, field_depth)) return false;
    if (const auto* number = value.get_ptr<const Json::number_unsigned_t*>()) {
      out = *number;
      return true;
    }
    if (value.type() == Json::value_t::number_integer &&
        *value.get_ptr<const Json::number_integer_t*>() == 0) {
      out = 0;  // written "-0": still the integer zero
      return true;
    }
    // An integer of the wrong sign or size has the right type but a wrong value.
    const std::string_view source = reader_.text_since(start);
    const std::string_view fault =
        written_as_integer(value, source) ? "invalid value: " : "invalid type: ";
    return reader_.fail(std::string(fault)
                            .append(describe_scalar(value, source))
                            .append(", expected ")
                            .append(unsigned_expectation),
                        start);
  }

  bool read_turns() {
    if (!reader_.skip_whitespace() || reader_.peek() != '[') {
      return reject_value(turns_expectation, field_depth);
    }
    reader_.advance();
    for (bool first = true;; first = false) {
      switch (reader_.next_element(first)) {
        case detail::Next::fault: return false;
        case detail::Next::end: return true;
        case detail::Next::item: break;
      }
      if (!reader_.read_value(delta_.turns.emplace_back(), row_depth)) return false;
    }
  }

  // Fails on the value at the cursor, which is not of the `expectation` kind. Arrays and
  // objects are named without being read; a scalar is read first, so that a syntax error in
  // it is reported as such and the message can quote it.
  bool reject_value(std::string_view expectation, std::size_t depth) {
    if (reader_.skip_whitespace() && (reader_.peek() == '[' || reader_.peek() == '{')) {
      const std::string_view kind = reader_.peek() == '[' ? "sequence" : "map";
      return reader_.fail(
          std::string("invalid type: ").append(kind).append(", expected ").append(expectation),
          reader_.offset());
    }
    const std::size_t start = reader_.offset();
    Json value;
    if (!reader_.read_value(value, depth)) return false;
    return reader_.fail(std::string("invalid type: ")
                            .append(describe_scalar(value, reader_.text_since(start)))
                            .append(", expected ")
                            .append(expectation),
                        start);
  }

  JsonReader reader_;
  Delta delta_;
};

}  // namespace

namespace detail {

std::expected<Delta, std::string> read_delta_document(std::string_view text) {
  return DeltaReader(text).read();
}

}  // namespace detail

std::expected<Delta, Error> read_delta(std::string_view text) {
  return detail::guarded({}, [text]() -> std::expected<Delta, Error> {
    std::expected<Delta, std::string> delta = detail::read_delta_document(text);
    if (!delta) return std::unexpected(detail::bad_document(std::move(delta).error()));
    return std::move(*delta);
  });
}

}  // namespace link_client::digest
