// Unit tests of own-send echo recognition: own_echo_msg_id over every shape of entry, and
// note_own_send / is_own_echo on a view.
#define HARNESS_MODULE "link_client::digest::echo_tests"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"

namespace link_client::digest::echo_tests {

namespace {

// Builds an entry with just kind and body, both as JSON strings; cases that need a wrong type, a
// missing member or a seq build their object by hand instead.
Json context_entry(std::string_view kind, std::string_view body) {
  return Json::object(
      {{"Context", Json::object({{"kind", std::string(kind)}, {"body", std::string(body)}})}});
}

// A user-message echo whose json attribute holds `escaped_json` as written in the markup.
Json echo_carrying(std::string_view escaped_json) {
  // The JSON text lands inside a double-quoted attribute, so its own quotes have to arrive as
  // &quot;; a bare quote would end the attribute early. The element text "hello" plays no part in
  // the msg-id.
  return context_entry("drovan_message", R"(<EVENT type="user-msg" from="mobile-gw" json=")" +
                                             std::string(escaped_json) + R"(">hello</EVENT>)");
}

// The msg-id is the second member here, so a reader that took the first member's value would
// return "voice" and fail the tests.
const std::string u1_json =
    "{&quot;origin&quot;:&quot;voice&quot;,&quot;msg-id&quot;:&quot;u-1&quot;}";

// The echo of "u-1" as the gateway sends it.
Json u1_echo() { return echo_carrying(u1_json); }

}  // namespace

// Runs own_echo_msg_id over a table of entries that differ from the accepted shape in one respect
// or another, so a failure names the respect that broke.
HARNESS_TEST(own_echo_msg_id_reads_only_the_echo_shape) {
  struct Case {
    std::string_view name;
    Json entry;
    // Empty means the entry is no echo with a readable msg-id. An empty string is a different
    // answer: the msg-id is there and has no characters.
    std::optional<std::string> msg_id;
  };
  const Case cases[] = {
      {"the echo of u-1", u1_echo(), "u-1"},
      {"an echo from another sender",
       context_entry(
           "drovan_message",
           R"(<EVENT type="user-msg" from="other" json="{&quot;msg-id&quot;:&quot;u-2&quot;}">hi</EVENT>)"),
       "u-2"},
      {"an empty msg-id", echo_carrying("{&quot;msg-id&quot;:&quot;&quot;}"), ""},
      {"a msg-id with a JSON escape", echo_carrying(R"({&quot;msg-id&quot;:&quot;u\u002d1&quot;})"),
       "u-1"},
      {"whitespace around the JSON text",
       echo_carrying(" {&quot;msg-id&quot;:&quot;u-1&quot;}\n\t"), "u-1"},
      {"other members at every level",
       Json::object({{"Context", Json::object({{"kind", "drovan_message"},
                                               {"body", u1_echo()["Context"]["body"]},
                                               {"seq", 4}})},
                     {"Zzz", 1}}),
       "u-1"},
      {"only the first json attribute counts",
       context_entry(
           "drovan_message",
           R"(<EVENT json="{&quot;msg-id&quot;:&quot;a&quot;}" json="{&quot;msg-id&quot;:&quot;b&quot;}">x</EVENT>)"),
       "a"},
      {"the first json attribute without msg-id",
       context_entry("drovan_message",
                     R"(<EVENT json="{}" json="{&quot;msg-id&quot;:&quot;b&quot;}">x</EVENT>)"),
       std::nullopt},
      {"an Agent entry", Json::object({{"Agent", Json::object({{"text", "hello"}, {"seq", 9}})}}),
       std::nullopt},
      {"a file context", context_entry("file", "x"), std::nullopt},
      {"a file context with echo markup",
       context_entry("file", u1_echo()["Context"]["body"].get<std::string>()), std::nullopt},
      {"a kind in other letter case",
       context_entry("Drovan_message", u1_echo()["Context"]["body"].get<std::string>()),
       std::nullopt},
      {"a lower-case context key", Json::object({{"context", u1_echo()["Context"]}}), std::nullopt},
      {"a context that is not an object", Json::object({{"Context", "drovan_message"}}),
       std::nullopt},
      {"no kind",
       Json::object({{"Context", Json::object({{"body", u1_echo()["Context"]["body"]}})}}),
       std::nullopt},
      {"a kind that is not a string",
       Json::object(
           {{"Context", Json::object({{"kind", 1}, {"body", u1_echo()["Context"]["body"]}})}}),
       std::nullopt},
      {"no body", Json::object({{"Context", Json::object({{"kind", "drovan_message"}})}}),
       std::nullopt},
      {"a body that is not a string",
       Json::object(
           {{"Context", Json::object({{"kind", "drovan_message"}, {"body", Json::array()}})}}),
       std::nullopt},
      {"a body that is not markup", context_entry("drovan_message", "hello"), std::nullopt},
      {"markup without a json attribute",
       context_entry("drovan_message", R"(<EVENT type="user-msg">hello</EVENT>)"), std::nullopt},
      {"a json attribute that is not JSON", echo_carrying("{&quot;msg-id&quot;:}"), std::nullopt},
      {"a json attribute with text after the value",
       echo_carrying("{&quot;msg-id&quot;:&quot;u-1&quot;} x"), std::nullopt},
      {"two JSON values", echo_carrying("{&quot;msg-id&quot;:&quot;u-1&quot;}{}"), std::nullopt},
      {"a json attribute that is an array", echo_carrying("[&quot;u-1&quot;]"), std::nullopt},
      {"a json attribute that is a string", echo_carrying("&quot;u-1&quot;"), std::nullopt},
      {"a numeric msg-id", echo_carrying("{&quot;msg-id&quot;:1}"), std::nullopt},
      {"a msg-id key in other letter case", echo_carrying("{&quot;Msg-id&quot;:&quot;u-1&quot;}"),
       std::nullopt},
      {"an entry that is an array", Json::array({u1_echo()}), std::nullopt},
      {"an entry that is a string", Json(u1_echo()["Context"]["body"]), std::nullopt},
      {"an entry that is null", Json(), std::nullopt},
  };
  for (const Case& c : cases) HARNESS_CHECK_EQ(own_echo_msg_id(c.entry), c.msg_id, c.name);
}

// Compares the msg-ids a row lists once the view holds it with those own_echo_msg_id reads from
// the same entries one at a time.
HARNESS_TEST(a_held_row_lists_the_msg_ids_of_its_echoes_in_entry_order) {
  // The entries at 0, 2 and 4 carry a string msg-id; those at 1, 3 and 5 are an Agent entry, a
  // file context and a numeric msg-id, which must leave no gap or blank in the list.
  const Json entries = Json::array({
      u1_echo(),
      Json::object({{"Agent", Json::object({{"text", "hello"}, {"seq", 3}})}}),
      echo_carrying(R"({&quot;msg-id&quot;:&quot;a\u0000b&quot;})"),
      context_entry("file", "x"),
      echo_carrying("{&quot;msg-id&quot;:&quot;u-1&quot;}"),
      echo_carrying("{&quot;msg-id&quot;:1}"),
  });
  const Json row = Json::object({{"input_seq", 1}, {"entries", entries}});
  DigestView v;
  // The second turn is an empty object, which gives a held row with no entries to ask about below.
  HARNESS_CHECK_OK(v.apply_snapshot(Json::object({{"turns", {row, Json::object()}}}).dump()));
  const Row& held = v.turns()[0];
  std::vector<std::string> expected;
  // This expectation comes from the single-entry reader, so the two ways of reading must agree,
  // whatever they answer.
  for (const Json& entry : entries) {
    if (auto msg_id = own_echo_msg_id(entry)) expected.push_back(*msg_id);
  }
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < held.echo_count(); ++i) listed.emplace_back(held.echo_msg_id(i));
  HARNESS_CHECK_EQ(listed, expected);
  // The literal list guards against both readers being wrong alike. It keeps the repeated u-1, and
  // the explicit length 3 is needed because a string built from the bare literal would stop at the
  // NUL and hold just "a".
  HARNESS_CHECK_EQ(listed, (std::vector<std::string>{"u-1", std::string("a\0b", 3), "u-1"}));
  // An index equal to the count is answered with an empty string. Since an echo's msg-id may
  // itself be empty, loops should be bounded by echo_count, not by an empty answer.
  HARNESS_CHECK_EQ(held.echo_msg_id(held.echo_count()), "");
  HARNESS_CHECK_EQ(v.turns()[1].echo_count(), 0U);
  HARNESS_CHECK_EQ(v.turns()[1].echo_msg_id(0), "");
}

HARNESS_TEST(an_entry_given_as_text_reads_as_its_value_or_says_why_not) {
  DigestView v;
  v.note_own_send("u-1");
  struct Case {
    std::string_view name;
    std::string text;
    // Three outcomes: an error when the text is not one JSON value, an empty optional when it is
    // but not an echo, and otherwise the msg-id.
    std::expected<std::optional<std::string>, std::string> msg_id;
  };
  // Columns count from 1, and input that ends too soon is reported one past its last character:
  // column 1 for no text, column 12 after the 11 characters of {"Context":. In "{} {}" the second
  // brace opens at column 4.
  const Case cases[] = {
      {"the echo of u-1", u1_echo().dump(), "u-1"},
      {"another's echo, spaced",
       "  " + echo_carrying("{&quot;msg-id&quot;:&quot;u-2&quot;}").dump(), "u-2"},
      {"not an echo", context_entry("file", "x").dump(), std::nullopt},
      {"not an object", "[1,2]", std::nullopt},
      {"empty", "", std::unexpected("bad entry: EOF while parsing a value at line 1 column 1")},
      {"two values", "{} {}", std::unexpected("bad entry: trailing characters at line 1 column 4")},
      {"cut short", R"({"Context":)",
       std::unexpected("bad entry: EOF while parsing a value at line 1 column 12")},
  };
  using Own = std::expected<bool, std::string>;
  for (const Case& c : cases) {
    HARNESS_CHECK_EQ(read_own_echo_msg_id(c.text), c.msg_id, c.name);
    // Derives the second answer from the first. An empty optional compares unequal to "u-1", so a
    // non-echo gives false just as u-2 does, while unreadable text must carry the same error
    // message through both calls.
    const Own expected = c.msg_id ? Own(*c.msg_id == "u-1") : Own(std::unexpect, c.msg_id.error());
    HARNESS_CHECK_EQ(v.is_own_echo_text(c.text), expected, c.name);
  }
}

HARNESS_TEST(an_echo_is_recognised_once_and_for_as_long_as_its_msg_id_is_noted) {
  DigestView v;
  const Json echo = u1_echo();
  HARNESS_CHECK(!v.is_own_echo(echo), "recognised before it was noted");
  v.note_own_send("u-1");
  // Noting the same msg-id twice is allowed and must not upset recognition.
  v.note_own_send("u-1");
  // Asking does not use up the note, so the third call answers as the first did. This goes through
  // the pointer form, for which null below means no echo.
  for (int call = 0; call < 3; ++call) HARNESS_CHECK(v.is_own_echo(&echo));
  HARNESS_CHECK(!v.is_own_echo(nullptr));
  HARNESS_CHECK(!v.is_own_echo(echo_carrying("{&quot;msg-id&quot;:&quot;u-2&quot;}")));
}

// The noted msg-id is plain text while the echo's is escaped, so a&b matches a&amp;b after
// decoding. Beyond that nothing is normalised: letter case and spaces at either end count, and an
// empty msg-id matches just an empty one.
HARNESS_TEST(msg_ids_are_compared_byte_for_byte) {
  struct Case {
    std::string_view noted;
    std::string_view escaped_json;
    bool recognised;
  };
  const Case cases[] = {
      {"u-1", "{&quot;msg-id&quot;:&quot;u-1&quot;}", true},
      {"u-1", "{&quot;msg-id&quot;:&quot;U-1&quot;}", false},
      {"u-1", "{&quot;msg-id&quot;:&quot; u-1&quot;}", false},
      {"u-1", "{&quot;msg-id&quot;:&quot;u-1 &quot;}", false},
      {"u-1 ", "{&quot;msg-id&quot;:&quot;u-1&quot;}", false},
      {"", "{&quot;msg-id&quot;:&quot;&quot;}", true},
      {"", "{&quot;msg-id&quot;:&quot;u-1&quot;}", false},
      {"a&b", "{&quot;msg-id&quot;:&quot;a&amp;b&quot;}", true},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh view. With a shared one, u-1 noted by the first case would still be
    // there when the case noting "u-1 " expects an echo of u-1 to be refused.
    DigestView v;
    v.note_own_send(c.noted);
    HARNESS_CHECK_EQ(v.is_own_echo(echo_carrying(c.escaped_json)), c.recognised,
                     std::string(c.noted) + " against " + std::string(c.escaped_json));
  }
}

// Noted sends belong to the app: neither the rows a document brings nor those it removes may alter
// them.
HARNESS_TEST(documents_neither_note_nor_forget_own_sends) {
  DigestView v;
  const Json echo = u1_echo();
  const Json row = Json::object({{"input_seq", 1}, {"entries", Json::array({echo})}});
  HARNESS_CHECK_OK(v.apply_snapshot(Json::object({{"turns", Json::array({row})}}).dump()));
  // The row holding this echo is in the view by now, yet holding an echo is not the same as having
  // noted its msg-id.
  HARNESS_CHECK(!v.is_own_echo(echo), "a snapshot noted the msg-id of an echo it carried");
  v.note_own_send("u-1");
  HARNESS_CHECK_OK(v.apply_snapshot(R"({"turns":[],"after_predates_window":true})"));
  // A delta from 0 without turns cuts away every row, so the recognition checked at the end cannot
  // rest on a row still held.
  HARNESS_CHECK_OK(v.apply_delta(R"({"version":3,"from":0,"turns":[]})"));
  // No rows are left, so a delta starting at 9 would leave a gap; it parses, but its outcome is
  // GapResync instead of Applied.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(R"({"version":3,"from":9,"turns":[]})")),
                   DeltaOutcome::GapResync);
  HARNESS_CHECK(!v.apply_snapshot("not json"));
  // By now the note has outlived a flagged snapshot, an applied delta, a gap and a document that
  // failed to parse.
  HARNESS_CHECK(v.is_own_echo(echo), "documents forgot a noted msg-id");
}

}  // namespace link_client::digest::echo_tests

namespace {

namespace tests = link_client::digest::echo_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_held_row_lists_the_msg_ids_of_its_echoes_in_entry_order_test,
    &tests::an_echo_is_recognised_once_and_for_as_long_as_its_msg_id_is_noted_test,
    &tests::an_entry_given_as_text_reads_as_its_value_or_says_why_not_test,
    &tests::documents_neither_note_nor_forget_own_sends_test,
    &tests::msg_ids_are_compared_byte_for_byte_test,
    &tests::own_echo_msg_id_reads_only_the_echo_shape_test,
};
// Each entry is a test's name with _test appended. A new test has to be added to the array too, at
// its place in name order.
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The harness is handed this registry, and its result becomes the exit status of the process.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
