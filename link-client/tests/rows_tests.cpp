// Tests of the sequence-number readers over rows and entries: which values count, and which
// shapes quietly yield nothing.
#define HARNESS_MODULE "link_client::digest::rows_tests"
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "json/json_reader.hpp"
#include "link_client/digest.hpp"

namespace link_client::digest::rows_tests {

// Each table here pairs a JSON text with the sequence numbers that input_seq, entry_seq or
// turn_seqs should draw from it. Case texts pass through parsed before they reach a reader, while
// one test builds its values in memory instead. A document of the wrong shape is an expected
// input, answered with no value or an empty list. The tests share no state, and main runs the ones
// listed in registry.
constexpr Seq max_seq = std::numeric_limits<Seq>::max();

// A text that does not parse fails here, so a typing slip in a case cannot pass as an expected
// nullopt.
Json parsed(std::string_view text) { return HARNESS_CHECK_OK(detail::parse_json(text)); }

// An expected nullopt differs from an expected 0, because zero is a usable sequence number.
struct SeqCase {
  std::string_view json;
  std::optional<Seq> seq;
};

// The type of the number decides, not its value: 3.0 and 1e2 are whole but written as floating
// point, so they yield nothing. 18446744073709551616 is one past max_seq and must yield nothing
// rather than wrap to 0. The key must match exactly and sit at the top level of an object.
HARNESS_TEST(input_seq_counts_only_plain_unsigned_integers) {
  constexpr SeqCase cases[] = {
      {R"({"input":"hi","input_seq":7,"entries":[]})", 7},
      {R"({"input_seq":0})", 0},
      {R"({"input_seq":18446744073709551615})", max_seq},
      {R"({"input_seq":18446744073709551616})", std::nullopt},
      {R"({"input_seq":3.0})", std::nullopt},
      {R"({"input_seq":1e2})", std::nullopt},
      {R"({"input_seq":"3"})", std::nullopt},
      {R"({"input_seq":-3})", std::nullopt},
      {R"({"input_seq":null})", std::nullopt},
      {R"({"input_seq":true})", std::nullopt},
      {R"({"input_seq":[3]})", std::nullopt},
      {R"({"input_seq":{"seq":3}})", std::nullopt},
      {R"({"Input_seq":3})", std::nullopt},
      {R"({"input":"hi","entries":[{"Agent":{"seq":4}}]})", std::nullopt},
      {R"([{"input_seq":3}])", std::nullopt},
      {R"("input_seq")", std::nullopt},
      {"3", std::nullopt},
  };
  for (const auto& c : cases) HARNESS_CHECK_EQ(input_seq(parsed(c.json)), c.seq, c.json);
}

HARNESS_TEST(input_seq_reads_rows_built_in_memory) {
  // Values built from signed C++ integers are number_integer rather than number_unsigned.
  HARNESS_CHECK_EQ(input_seq(Json{{"input_seq", 5}}), std::optional<Seq>(5));
  HARNESS_CHECK_EQ(input_seq(Json{{"input_seq", std::int64_t{0}}}), std::optional<Seq>(0));
  // Converting -5 to an unsigned 64-bit number would give 18446744073709551611, so the sign has to
  // be tested before the conversion.
  HARNESS_CHECK_EQ(input_seq(Json{{"input_seq", -5}}), std::nullopt);
  HARNESS_CHECK_EQ(input_seq(Json{{"input_seq", max_seq}}), std::optional<Seq>(max_seq));
  HARNESS_CHECK_EQ(input_seq(Json{{"input_seq", 5.0}}), std::nullopt);
}

// Only one member is ever consulted. With A holding just text and B holding seq 2, the answer is
// nullopt, as there is no falling back to B. Upper case sorts before lower case (B is 0x42, a is
// 0x61), so B wins over a.
HARNESS_TEST(entry_seq_reads_the_seq_of_the_first_member_body) {
  constexpr SeqCase cases[] = {
      {R"({"Agent":{"text":"a","seq":4}})", 4},
      {R"({"ToolSprint":{"calls":2,"seq":18446744073709551615}})", max_seq},
      {R"({"Boundary":{"kind":"clear"}})", std::nullopt},
      {R"({"Boundary":"clear"})", std::nullopt},
      {R"({"Context":{"kind":"file","body":"x"}})", std::nullopt},
      {"{}", std::nullopt},
      // The first member in ascending byte-wise key order, wherever it stands in the text.
      {R"({"B":{"seq":2},"A":{"seq":1}})", 1},
      {R"({"B":{"seq":2},"A":{"text":"x"}})", std::nullopt},
      {R"({"a":{"seq":2},"B":{"seq":1}})", 1},
      // The kind is not looked at; the number must be usable.
      {R"({"Anything":{"seq":0}})", 0},
      {R"({"Agent":{"seq":3.0}})", std::nullopt},
      {R"({"Agent":{"seq":"4"}})", std::nullopt},
      {R"({"Agent":{"seq":-4}})", std::nullopt},
      {R"({"Agent":{"Seq":4}})", std::nullopt},
      {R"({"seq":4})", std::nullopt},
      {R"([{"seq":4}])", std::nullopt},
      {R"({"Agent":[{"seq":4}]})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) HARNESS_CHECK_EQ(entry_seq(parsed(c.json)), c.seq, c.json);
}

HARNESS_TEST(turn_seqs_lists_input_seq_then_entry_seqs_in_order) {
  struct Case {
    std::string_view row;
    std::vector<Seq> seqs;
  };
  // Const rather than constexpr, since a constexpr variable cannot keep the memory its vectors
  // allocate. In the first case 3 comes from input_seq, 4 and 6 from entries, and the Boundary and
  // Context entries between them leave no placeholder.
  const Case cases[] = {
      {R"({"input":"hi","input_seq":3,"entries":[{"Agent":{"text":"a","seq":4}},)"
       R"({"Boundary":{"kind":"clear"}},{"Context":{"kind":"file","body":"x"}},)"
       R"({"ToolSprint":{"calls":1,"seq":6}}]})",
       {3, 4, 6}},
      // An open turn carries no number at all.
      {R"({"input":"go","entries":[{"Agent":{"text":"..."}}],"partial":true})", {}},
      {R"({"input":null,"entries":[{"Agent":{"text":"a","seq":9}}]})", {9}},
      // Nothing is sorted or made unique.
      {R"({"input_seq":9,"entries":[{"A":{"seq":5}},{"A":{"seq":5}},{"A":{"seq":1}}]})",
       {9, 5, 5, 1}},
      // Entries that are not an array add nothing; elements that are not entries are skipped.
      {R"({"input_seq":3,"entries":{"Agent":{"seq":4}}})", {3}},
      {R"({"input_seq":3,"entries":"x"})", {3}},
      {R"({"entries":null})", {}},
      {R"({"entries":[5,"x",null,[],{"Agent":{"seq":2}}]})", {2}},
      {R"({"input_seq":-1,"entries":[{"Agent":{"seq":2}}]})", {2}},
      {R"([{"input_seq":3}])", {}},
      {"3", {}},
  };
  for (const auto& c : cases) HARNESS_CHECK_EQ(turn_seqs(parsed(c.row)), c.seqs, c.row);
}

}  // namespace link_client::digest::rows_tests

namespace {
using namespace link_client::digest::rows_tests;
// Only the tests listed here reach test_main, so a new test needs its own entry.
constexpr std::array registry{
    &entry_seq_reads_the_seq_of_the_first_member_body_test,
    &input_seq_counts_only_plain_unsigned_integers_test,
    &input_seq_reads_rows_built_in_memory_test,
    &turn_seqs_lists_input_seq_then_entry_seqs_in_order_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
