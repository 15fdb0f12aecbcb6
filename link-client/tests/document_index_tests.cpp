// Unit tests of the checking and indexing pass: it takes a text exactly when the reader does,
// whichever way it skips string contents and wherever a byte that matters falls within the
// eight bytes it looks at at once, and it finds what the reader's value holds.
#define HARNESS_MODULE "link_client::digest::document_index_tests"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "document_index.hpp"
#include "harness/harness.hpp"
#include "json_reader.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::document_index_tests {

namespace {

using detail::StringScan;

constexpr std::array scans{StringScan::words, StringScan::bytes};

std::string scan_name(StringScan scan) { return scan == StringScan::words ? "words" : "bytes"; }

void check_same_verdict(const std::string& text) {
  const bool snapshot_taken = detail::parse_json(text).has_value();
  const bool delta_taken = read_delta(text).has_value();
  for (const StringScan scan : scans) {
    detail::SnapshotIndex snapshot;
    detail::DeltaIndex delta;
    const std::string where = scan_name(scan) + ": " + text;
    HARNESS_CHECK_EQ(detail::index_snapshot(text, snapshot, scan), snapshot_taken, where);
    HARNESS_CHECK_EQ(detail::index_delta(text, delta, scan), delta_taken, where);
  }
}

}  // namespace

// String contents that the reader takes or refuses, each placed at every offset within a
// word, so that the byte that matters falls at every place the pass may look at it.
HARNESS_TEST(string_contents_are_judged_as_the_reader_judges_them_at_every_offset) {
  const std::string_view contents[] = {
      "plain",        "\xC3\xA9",
      "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
      "\xC3",         "\xC0\x80",
      "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\x80",         "\xFF",
      "\x1F",         "\x7F",
      "\\\"",         "\\\\",
      "\\/",          "\\b\\f\\n\\r\\t",
      "\\u0041",      "\\ud83d\\ude00",
      "\\ud83d",      "\\ude00",
      "\\ud83dx",     "\\ud83d\\u0041",
      "\\x",          "\\u12",
      "\\u12G4",      "\\",
      "\t",           "\xE2\x80\xA8",
      "\xEF\xBB\xBF", "a\"b",
      "\xF0\x9F\x98", "\xE0\x80\x80",
  };
  for (const std::string_view content : contents) {
    for (std::size_t pad = 0; pad < 10; ++pad) {
      const std::string value = std::string(pad, 'x') + std::string(content) + "yz";
      check_same_verdict(R"({"turns":[{"input":")" + value + R"("}]})");
      check_same_verdict(R"({"version":1,"from":0,"turns":[{")" + value + R"(":1}]})");
    }
  }
}

HARNESS_TEST(documents_are_judged_as_the_reader_judges_them) {
  const std::string deep_128 = std::string(126, '[') + std::string(126, ']');
  const std::string deep_129 = std::string(127, '[') + std::string(127, ']');
  const std::string_view texts[] = {
      "",
      " ",
      "\xEF\xBB\xBF{\"turns\":[]}",
      R"({"turns":[]})",
      R"({"turns":[]} x)",
      R"({"turns":[],})",
      R"({"turns":[1,]})",
      R"({"turns":[01]})",
      R"({"turns":[-]})",
      R"({"turns":[1.]})",
      R"({"turns":[1e]})",
      R"({"turns":[1e400]})",
      R"({"turns":[-1e400]})",
      R"({"turns":[1e-400]})",
      R"({"turns":[18446744073709551616]})",
      R"({"turns":[-9223372036854775809]})",
      R"({"turns":[tru]})",
      R"({"turns":[nul]})",
      R"({'turns':[]})",
      R"({"turns":[] /* c */})",
      R"({"turns" [1]})",
      R"({1:[]})",
      R"([1,0,[]])",
      R"([1,0])",
      R"([1,0,[],2])",
      R"([-0,-0,[]])",
      R"([1.0,0,[]])",
      R"([1,0,{}])",
      R"({"version":1,"from":0,"turns":[],"version":2})",
      R"({"version":1,"turns":[]})",
      R"({"version":1,"from":0,"turns":[],"other":[{"deep":[1,{"x":null}]}]})",
      R"({"version":"1","from":0,"turns":[]})",
      R"({"version":-1,"from":0,"turns":[]})",
      R"("text")",
      R"(null)",
  };
  for (const std::string_view text : texts) check_same_verdict(std::string(text));
  // The nesting limit, counted from the document's root, inside a row and elsewhere.
  check_same_verdict(R"({"turns":[)" + deep_128 + "]}");
  check_same_verdict(R"({"turns":[)" + deep_129 + "]}");
  check_same_verdict(R"({"x":)" + deep_128 + R"(,"turns":[]})");
  check_same_verdict(R"({"x":)" + deep_129 + R"(,"turns":[]})");
  check_same_verdict(R"({"turns":[{"entries":[{"A":{"seq":)" + std::string(122, '[') +
                     std::string(122, ']') + "}}]}]}");
  check_same_verdict(R"({"turns":[{"entries":[{"A":{"seq":)" + std::string(123, '[') +
                     std::string(123, ']') + "}}]}]}");
}

HARNESS_TEST(the_pass_finds_what_the_reader_reads) {
  struct Case {
    std::string_view text;
    bool has_turns;
    bool flagged;
    std::vector<std::vector<Seq>> seqs;
    std::vector<bool> has_input_seq;
  };
  const Case cases[] = {
      {R"({"turns":[{"input_seq":1,"entries":[{"A":{"seq":2}},{"B":{}},{"C":{"seq":3}}]},5]})",
       true,
       false,
       {{1, 2, 3}, {}},
       {true, false}},
      {R"({"turns":[{"input_seq":1}],"after_predates_window":true,"turns":[{"input_seq":2}]})",
       true,
       true,
       {{2}},
       {true}},
      {R"({"turns":[{"input_seq":1}],"turns":{}})", false, false, {}, {}},
      {R"({"after_predates_window":true,"after_predates_window":false,"turns":[]})",
       true,
       false,
       {},
       {}},
      {R"({"turns":[{"entries":[{"B":{"seq":2},"A":{"seq":1},"A":{"seq":3}}],"input_seq":"4"}]})",
       true,
       false,
       {{3}},
       {false}},
      {R"({"turns":[{"input_seq":-0,"entries":[],"entries":[{"\u0041":{"s\u0065q":7}}]}]})",
       true,
       false,
       {{0, 7}},
       {true}},
      {R"({"turns":[{"input_seq":1.0,"entries":[{"A":{"seq":18446744073709551615}}]}]})",
       true,
       false,
       {{18446744073709551615u}},
       {false}},
      {R"([])", false, false, {}, {}},
  };
  for (const Case& c : cases) {
    for (const StringScan scan : scans) {
      const std::string where = scan_name(scan) + ": " + std::string(c.text);
      detail::SnapshotIndex index;
      HARNESS_CHECK(detail::index_snapshot(c.text, index, scan), where);
      HARNESS_CHECK_EQ(index.has_turns, c.has_turns, where);
      HARNESS_CHECK_EQ(index.predates_window, c.flagged, where);
      if (!c.has_turns) continue;
      HARNESS_CHECK_EQ(index.rows.size(), c.seqs.size(), where);
      for (std::size_t i = 0; i < index.rows.size(); ++i) {
        const std::span<const Seq> seqs = index.seqs_of(index.rows[i]);
        HARNESS_CHECK_EQ(std::vector<Seq>(seqs.begin(), seqs.end()), c.seqs[i], where);
        HARNESS_CHECK_EQ(index.rows[i].has_input_seq, c.has_input_seq[i], where);
      }
    }
  }
}

// Keys and an entry's kind written with escapes are compared decoded: the first key in byte
// order (decoded keys past a short string's size, so that each holds storage of its own while
// the next is read), the Context key and the echo's kind.
HARNESS_TEST(escaped_keys_and_kinds_are_compared_decoded) {
  const std::string body =
      Json(test_support::echo_entry("u-1")["Context"]["body"].get<std::string>()).dump();
  struct Case {
    std::string entry;
    std::vector<Seq> seqs;
    std::vector<std::string> echo_ids;
  };
  const Case cases[] = {
      {R"({"\u0042":{"seq":2},"A":{"seq":1}})", {1}, {}},
      {R"({"B":{"seq":1},"\u0041":{"seq":2}})", {2}, {}},
      {R"({"\u0041 key longer than a short string":{"seq":5},)"
       R"("\u0042 key longer than a short string":{"seq":6}})",
       {5},
       {}},
      {R"({"\u0042 key longer than a short string":{"seq":5},)"
       R"("\u0041 key longer than a short string":{"seq":6},)"
       R"("\u0043 key longer than a short string":{"seq":7}})",
       {6},
       {}},
      {R"({"Cont\u0065xt":{"kind":"drovan\u005fmessage","body":)" + body + "}}", {}, {"u-1"}},
      {R"({"Context":{"k\u0069nd":"drovan_message","body":)" + body + "}}", {}, {"u-1"}},
      {R"({"Context":{"kind":"drovan_message\u0000","body":)" + body + "}}", {}, {}},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"turns":[{"entries":[)" + c.entry + "]}]}";
    for (const StringScan scan : scans) {
      const std::string where = scan_name(scan) + ": " + c.entry;
      detail::SnapshotIndex index;
      HARNESS_CHECK(detail::index_snapshot(text, index, scan), where);
      HARNESS_CHECK_EQ(index.rows.size(), std::size_t{1}, where);
      if (index.rows.size() != 1) continue;
      const std::span<const Seq> seqs = index.seqs_of(index.rows[0]);
      HARNESS_CHECK_EQ(std::vector<Seq>(seqs.begin(), seqs.end()), c.seqs, where);
      const std::span<const std::string> ids = index.echo_ids_of(index.rows[0]);
      HARNESS_CHECK_EQ(std::vector<std::string>(ids.begin(), ids.end()), c.echo_ids, where);
    }
  }
}

}  // namespace link_client::digest::document_index_tests

namespace {

namespace tests = link_client::digest::document_index_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::documents_are_judged_as_the_reader_judges_them_test,
    &tests::escaped_keys_and_kinds_are_compared_decoded_test,
    &tests::string_contents_are_judged_as_the_reader_judges_them_at_every_offset_test,
    &tests::the_pass_finds_what_the_reader_reads_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
