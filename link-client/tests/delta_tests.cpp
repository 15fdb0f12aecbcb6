// Tests of reading a Delta from text: both forms, and the exact message and position of
// every fault of shape, field value and syntax.
#define HARNESS_MODULE "link_client::digest::delta_tests"
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "harness/harness.hpp"
#include "json/json_reader.hpp"
#include "link_client/digest.hpp"

namespace link_client::digest::delta_tests {

// Gives the message of the fault that read_delta reports. A text that is taken yields "no error",
// which no case below expects, so a wrongly accepted text shows up as a failed comparison and
// error() is not called on a result that holds a delta.
std::string error_of(std::string_view text) {
  auto delta = read_delta(text);
  return delta ? "no error" : delta.error().message;
}

// Both forms must give the same Delta: the object form finds its fields by key, in whatever order
// they come, while the array form takes them by position as version, from and turns.
HARNESS_TEST(reads_the_object_and_array_forms) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string_view text;
    std::uint64_t version;
    std::uint64_t from;
    std::string_view turns;
  };
  constexpr Case cases[] = {
      {R"({"version":1,"from":0,"turns":[]})", 1, 0, "[]"},
      {"[1,0,[]]", 1, 0, "[]"},
      {" \n [ 2 , 5 , [ {\"input_seq\":1} ] ] \n", 2, 5, R"([{"input_seq":1}])"},
      // Members in any order.
      {R"({"turns":[{"input_seq":1}],"from":2,"version":3})", 3, 2, R"([{"input_seq":1}])"},
      // Other members are read and skipped however nested, repeated or not.
      {R"({"version":1,"extra":{"a":[1,{"b":[null,"x",2.5]}]},"from":0,"turns":[]})", 1, 0, "[]"},
      {R"({"version":1,"from":0,"turns":[],"x":1,"x":2,"Version":9})", 1, 0, "[]"},
      // Keys are compared after their escapes are decoded.
      {R"({"vers\u0069on":4,"from":0,"turns":[]})", 4, 0, "[]"},
      // Rows may be any JSON values; the counters span the whole unsigned 64-bit range.
      {R"({"version":18446744073709551615,"from":18446744073709551615,"turns":[1,"x",null,[],{}]})",
       max, max, R"([1,"x",null,[],{}])"},
      {R"({"version":-0,"from":0,"turns":[]})", 0, 0, "[]"},
  };
  for (const auto& c : cases) {
    const Delta delta = HARNESS_CHECK_OK(read_delta(c.text));
    HARNESS_CHECK_EQ(delta.version, c.version, c.text);
    HARNESS_CHECK_EQ(delta.from, c.from, c.text);
    // Wrapping turns in one Json value lets a single string comparison cover the number, order and
    // contents of the rows. The dump is compact, so blanks in the input do not come back.
    HARNESS_CHECK_EQ(Json(delta.turns).dump(), c.turns, c.text);
  }
}

// Columns count from 1. A repeated key is reported at its opening quote, a value of the wrong type
// at its first character, a missing field or element at the closing bracket, and an unfinished
// text one past its last character. In the first case the second key opens at column 14, after a
// brace, nine characters of key, a colon, a 1 and a comma.
HARNESS_TEST(rejects_misshapen_deltas_naming_the_fault_and_its_position) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Each text yields one message, so the order of the checks shows: of several missing fields the
  // first of version, from and turns is named, and an unfinished string is reported as such before
  // its type is.
  constexpr Case cases[] = {
      // Object form: repeated and missing fields.
      {R"({"version":1,"version":2,"from":0,"turns":[]})",
       "duplicate field `version` at line 1 column 14"},
      {R"({"version":1,"from":0,"turns":[],"turns":[]})",
       "duplicate field `turns` at line 1 column 34"},
      {R"({"version":1})", "missing field `from` at line 1 column 13"},
      {R"({"turns":[]})", "missing field `version` at line 1 column 12"},
      {R"({"from":0,"version":1})", "missing field `turns` at line 1 column 22"},
      {"{}", "missing field `version` at line 1 column 2"},
      // Array form: too few elements, or more than three.
      {"[]", "invalid length 0, expected struct Delta with 3 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Delta with 3 elements at line 1 column 3"},
      {"[1,0]", "invalid length 2, expected struct Delta with 3 elements at line 1 column 5"},
      {"[1,0,[],[]]", "trailing characters at line 1 column 9"},
      {"[1,0,[], 7]", "trailing characters at line 1 column 10"},
      {"[1,0,[],]", "trailing comma at line 1 column 8"},
      {"[1,0,[],", "EOF while parsing a value at line 1 column 9"},
      {"[1,0,[]", "EOF while parsing a list at line 1 column 8"},
      // version and from: unsigned 64-bit integers only.
      {R"({"version":-1,"from":0,"turns":[]})",
       "invalid value: integer `-1`, expected an unsigned 64-bit integer at line 1 column 12"},
      {R"({"version":18446744073709551616,"from":0,"turns":[]})",
       "invalid value: integer `18446744073709551616`, expected an unsigned 64-bit integer at "
       "line 1 column 12"},
      {R"({"version":1,"from":1.5,"turns":[]})",
       "invalid type: floating point `1.5`, expected an unsigned 64-bit integer "
       "at line 1 column 21"},
      {R"({"version":1e2,"from":0,"turns":[]})",
       "invalid type: floating point `1e2`, expected an unsigned 64-bit integer "
       "at line 1 column 12"},
      {R"({"version":"1","from":0,"turns":[]})",
       "invalid type: string \"1\", expected an unsigned 64-bit integer at line 1 column 12"},
      {R"({"version":null,"from":0,"turns":[]})",
       "invalid type: null, expected an unsigned 64-bit integer at line 1 column 12"},
      {R"({"version":true,"from":0,"turns":[]})",
       "invalid type: boolean `true`, expected an unsigned 64-bit integer at line 1 column 12"},
      {R"({"version":[1],"from":0,"turns":[]})",
       "invalid type: sequence, expected an unsigned 64-bit integer at line 1 column 12"},
      {"[1,{},[]]", "invalid type: map, expected an unsigned 64-bit integer at line 1 column 4"},
      // turns: an array.
      {R"({"version":1,"from":0,"turns":{}})",
       "invalid type: map, expected a sequence at line 1 column 31"},
      {R"({"version":1,"from":0,"turns":"x"})",
       "invalid type: string \"x\", expected a sequence at line 1 column 31"},
      {"[1,0,-2]", "invalid type: integer `-2`, expected a sequence at line 1 column 6"},
      {R"({"version":1,"from":0,"turns":)", "EOF while parsing a value at line 1 column 31"},
      // Any other document.
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {R"("abc")", "invalid type: string \"abc\", expected struct Delta at line 1 column 1"},
      {"  5", "invalid type: integer `5`, expected struct Delta at line 1 column 3"},
      {"-5", "invalid type: integer `-5`, expected struct Delta at line 1 column 1"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Delta at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected struct Delta at line 1 column 1"},
      {"null", "invalid type: null, expected struct Delta at line 1 column 1"},
      // Anything after the document, and invalid JSON anywhere in it.
      {R"({"version":1,"from":0,"turns":[]} x)", "trailing characters at line 1 column 35"},
      {R"({"version":1,"from":0,"turns":[]}{})", "trailing characters at line 1 column 34"},
      {"\xEF\xBB\xBF[1,0,[]]", "byte-order mark is not allowed at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {R"({"version":1 "from":0})", "expected `,` or `}` at line 1 column 14"},
      {R"({"version":1,"from":0,"turns":[01]})", "invalid number at line 1 column 33"},
      {R"({"version":1,"from":0,"turns":[1,]})", "trailing comma at line 1 column 33"},
      {R"({"extra":[1,},"version":1,"from":0,"turns":[]})", "expected value at line 1 column 13"},
      {R"({"version":01,"from":0,"turns":[]})", "invalid number at line 1 column 13"},
      {R"({"version":"1)", "EOF while parsing a string at line 1 column 14"},
      // Faults on later lines.
      {"{\n  \"version\": 1,\n  \"from\": -2,\n  \"turns\": []\n}",
       "invalid value: integer `-2`, expected an unsigned 64-bit integer at line 3 column 11"},
      {"{\"version\":1,\n\"from\":0,\n\"turns\":[\n{\"a\":tru}]}",
       "expected `true` at line 4 column 9"},
      {"{\n\"version\":1,\n\"from\":0,\n\"turns\":[],\n\"version\":2}",
       "duplicate field `version` at line 5 column 1"},
  };
  // The whole message is compared, wording and position together, so rewording a message in the
  // reader means changing its cases here.
  for (const auto& c : cases) HARNESS_CHECK_EQ(error_of(c.text), c.message, c.text);
}

HARNESS_TEST(counts_the_nesting_limit_from_the_document_root) {
  // The rows sit two levels down (the document, then turns), so a row may itself nest
  // max_nesting_depth - 2 levels.
  const std::string head = R"({"version":1,"from":0,"turns":[)";
  // Builds a delta with one row of nested arrays. The depth counts the row's own brackets, so 1
  // gives the row [], and the last two characters close turns and the document.
  const auto delta_with_row_depth = [&head](std::size_t depth) {
    return head + std::string(depth, '[') + std::string(depth, ']') + "]}";
  };
  HARNESS_CHECK(read_delta(delta_with_row_depth(detail::max_nesting_depth - 2)).has_value());
  // The head is 31 characters long, so column 158 is the row's 127th bracket; with the two outer
  // levels that is level 129, one past the limit of 128. For the skipped member x below, whose
  // value starts at column 6 on level 2, level 129 falls on column 133.
  HARNESS_CHECK_EQ(error_of(delta_with_row_depth(detail::max_nesting_depth - 1)),
                   "recursion limit exceeded at line 1 column 158");
  // Skipped members count alike.
  HARNESS_CHECK_EQ(error_of(R"({"x":)" + std::string(1 << 20, '[')),
                   "recursion limit exceeded at line 1 column 133");
}

// A type fault quotes the value it met, so without shortening the whole megabyte would end up in
// the message.
HARNESS_TEST(quotes_long_values_shortened) {
  const std::string text =
      R"({"version":")" + std::string(1 << 20, 'x') + R"(","from":0,"turns":[]})";
  // Of the 1,048,576 letters the message keeps 47, then three dots and no closing quote. The
  // column is still the one where the string opens.
  const std::string message = error_of(text);
  HARNESS_CHECK_EQ(message, "invalid type: string \"" + std::string(47, 'x') +
                                "..., expected an unsigned 64-bit integer at line 1 column 12");
}

}  // namespace link_client::digest::delta_tests

namespace {
using namespace link_client::digest::delta_tests;
// HARNESS_TEST(name) defines name_test, and main hands just this list to test_main, so a new test
// has to be entered here as well. The entries stand in order of name.
constexpr std::array registry{
    &counts_the_nesting_limit_from_the_document_root_test,
    &quotes_long_values_shortened_test,
    &reads_the_object_and_array_forms_test,
    &rejects_misshapen_deltas_naming_the_fault_and_its_position_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
