// The strict JSON reader: the walk of JSON's grammar compiled over the sink that builds Json
// values, and the line and column of a fault.
#include "json/json_reader.hpp"

#include <cstdint>
#include <string>

#include "release.hpp"

namespace link_client::digest::detail {

template class JsonWalk<ValueBuilder>;

void ValueBuilder::number(Json& out, const Number& number) {
  switch (number.kind) {
    case Number::Kind::non_negative_integer:
      out = Json::number_unsigned_t{number.magnitude};
      return;
    case Number::Kind::negative_integer:
      // Two's complement negation of the magnitude, done in unsigned arithmetic.
      out = static_cast<Json::number_integer_t>(0 - number.magnitude);
      return;
    case Number::Kind::floating: out = number.value; return;
  }
}

std::expected<Json, std::string> parse_json(std::string_view text) {
  JsonReader reader(text);
  Json value;
  const ReleasedOnExit release_value(value);  // a partial document on a fault, or moved out
  if (!reader.read_value(value, 0) || !reader.read_end()) {
    return std::unexpected(reader.error_message());
  }
  return value;
}

bool JsonReader::fail_at_end(std::string_view what) {
  return fail(std::string("EOF while parsing ").append(what), offset());
}

std::string JsonReader::error_message() const {
  const std::string_view whole = text();
  const std::size_t at = sink().offset;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (whole[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = at - line_start + 1;
  return sink().description + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

}  // namespace link_client::digest::detail
