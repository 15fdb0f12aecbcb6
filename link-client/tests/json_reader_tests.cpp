// Tests of the strict JSON reader: what it accepts and builds, and the exact message and
// position of every kind of fault.
#define HARNESS_MODULE "link_client::digest::json_reader_tests"
#include <array>
#include <string>
#include <string_view>

#include "harness/harness.hpp"
#include "json/json_reader.hpp"

namespace link_client::digest::json_reader_tests {

using detail::max_nesting_depth;
using detail::parse_json;

// Runs the strict reader over tables of short texts and compares either the value it builds or the
// exact error text it returns. Accepted texts are checked through the compact dump, the decoded
// string or the number kind. Rejected texts go through error_of, which turns any outcome into one
// string that a table row can be compared with. The tables for rejected texts fix the wording as
// well as the line and column, so rewording a message or moving the reported position in the
// reader means changing rows here. The tests share no state and may run in any order.
std::string error_of(std::string_view text) {
  auto result = parse_json(text);
  // A text that is wrongly accepted yields its dump behind a prefix no expected message has, so
  // the comparison fails and shows what was parsed instead of reading an error that is not there.
  return result ? "no error, parsed " + result->dump() : result.error();
}

// Names the stored number type, which the dump alone can't show: "0" and "-0" both dump as 0, yet
// the first is held as unsigned and the second as a signed integer.
std::string_view kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned: return "unsigned";
    case Json::value_t::number_integer: return "integer";
    case Json::value_t::number_float: return "float";
    // Strings, containers, booleans and null all land here; the name matches no expected kind, so
    // such a value fails the check rather than passing unnoticed.
    default: return "not a number";
  }
}

// Each value is dumped back in compact form, which shows both that the text was accepted and what
// was built from it. Whitespace is gone from the dump, so the expected text differs from the input
// wherever the input had some.
HARNESS_TEST(accepts_one_document_surrounded_by_whitespace) {
  struct Case {
    std::string_view text;
    std::string_view compact;
  };
  // A repeated key replaces the earlier value whole, with no merging: in the row with "a" given
  // twice, the array is dropped and only {"x":null} is left.
  constexpr Case cases[] = {
      {" \t\r\n{} \n", "{}"},
      {"[]", "[]"},
      {R"([1, -2, 3.5, true, false, null, "x", [], {}])",
       R"([1,-2,3.5,true,false,null,"x",[],{}])"},
      {R"("plain")", R"("plain")"},
      {"null", "null"},
      {"  7  ", "7"},
      // Keys come out in ascending byte-wise order; a repeated key keeps the later value.
      {R"({"b":1,"a":{"c":[]},"B":2})", R"({"B":2,"a":{"c":[]},"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":[1,{"a":1}],"a":{"x":null}})", R"({"a":{"x":null}})"},
      {"[[[[]]],[{}]]", "[[[[]]],[{}]]"},
  };
  for (const auto& c : cases) {
    const Json value = HARNESS_CHECK_OK(parse_json(c.text));
    HARNESS_CHECK_EQ(value.dump(), c.compact, c.text);
  }
}

// Compares the decoded bytes rather than a dump, because a dump would escape the characters again
// and hide how they were stored.
HARNESS_TEST(decodes_escapes_and_keeps_utf8) {
  struct Case {
    std::string_view text;
    std::string_view decoded;
  };
  constexpr Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\te")", "a\"b\\c/d\b\f\n\r\te"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00 pair")", "\xF0\x9F\x98\x80 pair"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("nul \u0000 inside")", std::string_view("nul \0 inside", 12)},
      {"\"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF\"",
       "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF"},
      {R"("before\nafter\t")", "before\nafter\t"},
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    const Json value = HARNESS_CHECK_OK(parse_json(c.text));
    // Gives null when the value is not a string, hence the check before the pointer is read.
    const auto* decoded = value.get_ptr<const std::string*>();
    HARNESS_CHECK(decoded != nullptr, c.text);
    HARNESS_CHECK_EQ(*decoded, c.decoded, c.text);
  }
}

// Guards the joining of plain runs and escapes in strings far longer than the table rows: a run
// that follows an escape must be appended to what was decoded before it.
HARNESS_TEST(decodes_long_strings_with_escapes_between_runs) {
  const std::string run_a(1000, 'a');
  const std::string run_b(5000, 'b');
  // The first string is 1000 bytes, an escape, 5000 bytes and a final escape with no run after it;
  // it decodes to 1000 + 1 + 5000 + 2 = 6003 bytes. The second has no escape at all and follows a
  // string that had some, so leftovers of the first would show up in it.
  const std::string text = "[\"" + run_a + "\\n" + run_b + "\\u00e9\", \"" + run_b + "\"]";
  const Json value = HARNESS_CHECK_OK(parse_json(text));
  HARNESS_CHECK_EQ(value[0].get_ref<const std::string&>(), run_a + "\n" + run_b + "\xC3\xA9");
  HARNESS_CHECK_EQ(value[1].get_ref<const std::string&>(), run_b);
}

// Checks which of the three number types a text is stored as, and that its value survives the
// trip.
HARNESS_TEST(tells_number_kinds_apart) {
  struct Case {
    std::string_view text;
    std::string_view kind;
    std::string_view compact;
  };
  // The rows sit on both sides of each limit: 18446744073709551615 is 2^64 - 1 and stays unsigned,
  // one more becomes a float and loses digits; -9223372036854775808 is -2^63 and stays an integer,
  // one less becomes a float. A minus sign selects the signed type even for zero. A fraction or an
  // exponent makes a float even of a whole value, so 1e2 dumps as 100.0.
  constexpr Case cases[] = {
      {"0", "unsigned", "0"},
      {"42", "unsigned", "42"},
      {"18446744073709551615", "unsigned", "18446744073709551615"},
      {"18446744073709551616", "float", "1.8446744073709552e+19"},
      {"-1", "integer", "-1"},
      {"-0", "integer", "0"},
      {"-9223372036854775808", "integer", "-9223372036854775808"},
      {"-9223372036854775809", "float", "-9.223372036854776e+18"},
      {"3.0", "float", "3.0"},
      {"1e2", "float", "100.0"},
      {"1E+2", "float", "100.0"},
      {"-2.5e-3", "float", "-0.0025"},
      {"0.5", "float", "0.5"},
      // Too small for a double: rounds to zero, keeping the sign.
      {"1e-400", "float", "0.0"},
      {"-1e-400", "float", "-0.0"},
      {"0.0000000000000000000000000000001e-300", "float", "0.0"},
  };
  for (const auto& c : cases) {
    const Json value = HARNESS_CHECK_OK(parse_json(c.text));
    // Kind and dump are both needed: the kind catches a wrong type with the right value, the dump
    // a wrong value of the right type.
    HARNESS_CHECK_EQ(kind_of(value), c.kind, c.text);
    HARNESS_CHECK_EQ(value.dump(), c.compact, c.text);
  }
}

HARNESS_TEST(rejects_invalid_documents_naming_the_fault_and_its_position) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Columns start at 1. Which byte is named depends on the fault: a trailing comma is reported at
  // the comma ("[1 , ]" gives 4), a misspelt literal at its first wrong byte ("trUe" gives 3), a
  // number out of range at its start ("[1e400]" gives 2), and an unpaired surrogate at the
  // backslash of its escape. Text that ends inside an escape counts as an unfinished string, even
  // after a high surrogate. After a comma, "[1," still waits for a value, but an object waits for
  // a key and so reports the object.
  constexpr Case cases[] = {
      // End of text: the position just past the last byte.
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"[\n1,\n2\n", "EOF while parsing a list at line 4 column 1"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {R"({"a")", "EOF while parsing an object at line 1 column 5"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing an object at line 1 column 8"},
      {R"("abc)", "EOF while parsing a string at line 1 column 5"},
      {R"("abc\)", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 6"},
      {R"("\ud83d)", "EOF while parsing a string at line 1 column 8"},
      {R"("\ud83d\)", "EOF while parsing a string at line 1 column 9"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 3"},
      // Anything after the document.
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]]", "trailing characters at line 1 column 4"},
      {"[1] // comment", "trailing characters at line 1 column 5"},
      {"truex", "trailing characters at line 1 column 5"},
      // Structure.
      {"[1,]", "trailing comma at line 1 column 3"},
      {"[1 , ]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 7"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1]})", "expected `,` or `}` at line 1 column 7"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"['a']", "expected value at line 1 column 2"},
      {"/* comment */ 1", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      // Literals and numbers.
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"[True]", "expected value at line 1 column 2"},
      {"trUe", "expected `true` at line 1 column 3"},
      {"nul1", "expected `null` at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"[00]", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"- 1", "invalid number at line 1 column 2"},
      {"[1e400]", "number out of range at line 1 column 2"},
      {"-1e400", "number out of range at line 1 column 1"},
      {"123456789012345678901234567890e300", "number out of range at line 1 column 1"},
      // Strings.
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\U0041")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "unpaired surrogate in \\u escape at line 1 column 2"},
      {R"("\ud800\u0041")", "unpaired surrogate in \\u escape at line 1 column 2"},
      {R"("x\ud800\ud800")", "unpaired surrogate in \\u escape at line 1 column 3"},
      {R"("\udc00\ud800")", "unpaired surrogate in \\u escape at line 1 column 2"},
      {R"("\ud800\n")", "unpaired surrogate in \\u escape at line 1 column 2"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"a\nb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {std::string_view("\"\0\"", 3),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      // A byte-order mark is not whitespace.
      {"\xEF\xBB\xBF{}", "byte-order mark is not allowed at line 1 column 1"},
      {" \xEF\xBB\xBF{}", "expected value at line 1 column 2"},
      // Lines count '\n' only; columns count bytes, so "é" takes two.
      {"{\n  \"a\": 1,\n  \"b\": tru e\n}", "expected `true` at line 3 column 11"},
      {"[1,\r\n x]", "expected value at line 2 column 2"},
      {"[\"\xC3\xA9\" x]", "expected `,` or `]` at line 1 column 7"},
  };
  for (const auto& c : cases) HARNESS_CHECK_EQ(error_of(c.text), c.message, c.text);
}

// Bad bytes inside a string, keys included, get a message of their own; outside strings they are
// just an unexpected byte and get the ordinary structural message.
HARNESS_TEST(rejects_invalid_utf8_anywhere) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The column is that of the first byte of the bad sequence, not of the byte that broke it: in
  // the row with E2 82 AC before E2 28 A1, the quote is column 1, the good character takes 2 to 4,
  // and the fault is at 5 although 28 is the wrong byte.
  constexpr Case cases[] = {
      {"\"\x80\"", "invalid UTF-8 in string at line 1 column 2"},              // lone continuation
      {"\"ab\xC3\"", "invalid UTF-8 in string at line 1 column 4"},            // cut short
      {"\"\xE2\x82\"", "invalid UTF-8 in string at line 1 column 2"},          // cut short
      {"\"\xC3\xA9\xC3\"", "invalid UTF-8 in string at line 1 column 4"},      // after a good one
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},          // overlong '/'
      {"\"\xE0\x80\xAF\"", "invalid UTF-8 in string at line 1 column 2"},      // overlong
      {"\"\xF0\x80\x80\xAF\"", "invalid UTF-8 in string at line 1 column 2"},  // overlong
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},      // surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},  // past U+10FFFF
      {"\"\xF5\x80\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xE2\x82\xAC\xE2\x28\xA1\"", "invalid UTF-8 in string at line 1 column 5"},
      {"{\"k\xC3\":1}", "invalid UTF-8 in string at line 1 column 4"},  // in a key
      {"\xC3\xA9", "expected value at line 1 column 1"},                // outside strings
      {"[1]\xFF", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) HARNESS_CHECK_EQ(error_of(c.text), c.message, c.text);
}

HARNESS_TEST(limits_nesting_depth_without_exhausting_the_stack) {
  // Closes every bracket it opens, so depth is the only thing that can make the text invalid.
  const auto nested_arrays = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The limit itself is still accepted; one level more is refused at the bracket that opens it,
  // which puts the limit at 128 for the expected column 129.
  HARNESS_CHECK(parse_json(nested_arrays(max_nesting_depth)).has_value());
  HARNESS_CHECK_EQ(error_of(nested_arrays(max_nesting_depth + 1)),
                   "recursion limit exceeded at line 1 column 129");

  // Objects count alike, and so do arrays and objects mixed.
  std::string objects;
  for (std::size_t i = 0; i < max_nesting_depth + 1; ++i) objects += R"({"a":)";
  // Each level takes the five bytes {"a": and so the 129th brace is at 128 * 5 + 1 = 641. The
  // objects are never closed, which also shows that the limit is reported before the end of the
  // text is reached.
  HARNESS_CHECK_EQ(error_of(objects), "recursion limit exceeded at line 1 column 641");
  std::string mixed;
  for (std::size_t i = 0; i < max_nesting_depth / 2; ++i) mixed += R"([{"a":)";
  // Each repeat is six bytes and opens two levels, so 64 repeats fill 384 bytes and use up all 128
  // levels; the inner "[" is one too many, at column 385. The closing part lacks the "]" of each
  // pair, which doesn't matter because reading stops before it.
  HARNESS_CHECK_EQ(error_of(mixed + "[]" + std::string(max_nesting_depth / 2, '}')),
                   "recursion limit exceeded at line 1 column 385");

  // A megabyte of openings stops at the limit.
  HARNESS_CHECK_EQ(error_of(std::string(1 << 20, '[')),
                   "recursion limit exceeded at line 1 column 129");
}

}  // namespace link_client::digest::json_reader_tests

namespace {
using namespace link_client::digest::json_reader_tests;
// HARNESS_TEST adds _test to the name it is given, and a new test needs its entry here, as this is
// the list main passes on to be run. Entries are kept in name order, not in the order of the tests
// above. The array's size follows from its entries.
constexpr std::array registry{
    &accepts_one_document_surrounded_by_whitespace_test,
    &decodes_escapes_and_keeps_utf8_test,
    &decodes_long_strings_with_escapes_between_runs_test,
    &limits_nesting_depth_without_exhausting_the_stack_test,
    &rejects_invalid_documents_naming_the_fault_and_its_position_test,
    &rejects_invalid_utf8_anywhere_test,
    &tells_number_kinds_apart_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
