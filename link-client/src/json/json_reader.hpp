// json_reader.hpp: the strict JSON reader behind deltas, snapshots and echo recognition: the
// walk of JSON's grammar (json_walk.hpp) over a sink that builds Json values.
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

#include "json/json_walk.hpp"
#include "json/string_targets.hpp"
#include "link_client/digest.hpp"

namespace link_client::digest::detail {

[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text);

// The walk's sink that builds Json values in place (strings from whole runs of bytes,
// members moved into their objects) and keeps the last fault for the reader's message.
struct ValueBuilder {
  using Value = Json;
  using String = StringContents;
  using Key = StringContents;

  void fault(std::string_view what, std::size_t at) {
    description.assign(what);
    offset = at;
  }
  static void null(Json& out) { out = nullptr; }
  static void boolean(Json& out, bool value) { out = value; }
  static void number(Json& out, const Number& number);
  static void string(Json& out, StringContents& contents) { out = contents.take(); }
  static Json::array_t& array(Json& out) {
    out = Json::value_t::array;
    return *out.get_ptr<Json::array_t*>();
  }
  static Json& element(Json::array_t& elements) { return elements.emplace_back(); }
  static Json::object_t& object(Json& out) {
    out = Json::value_t::object;
    return *out.get_ptr<Json::object_t*>();
  }
  // A repeated key keeps its place and takes the later value.
  static Json& member(Json::object_t& members, StringContents& key) {
    return members.try_emplace(key.take()).first->second;
  }

  std::string description;
  std::size_t offset = 0;
};

extern template class JsonWalk<ValueBuilder>;

// The walk under parse_json, for callers that read a document of a known shape as it
// streams by (read_delta): the walk's steps, and the fault as a message. Every step that can
// fail returns false (or Next::fault) after recording the fault; the caller then stops and
// returns error_message(). Offsets are byte offsets into the text.
class JsonReader : public JsonWalk<ValueBuilder> {
 public:
  explicit JsonReader(std::string_view text) noexcept : JsonWalk(text) {}

  // Records "EOF while parsing <what>" at the end of the text; returns false.
  bool fail_at_end(std::string_view what);
  // The recorded fault as "<description> at line L column C".
  [[nodiscard]] std::string error_message() const;
};

}  // namespace link_client::digest::detail
