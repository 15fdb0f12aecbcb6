// Unit tests of the checking and indexing pass: it takes a text exactly when the reader does,
// whichever way it skips string contents and wherever a byte that matters falls within the
// eight bytes it looks at at once, and it finds what the reader's value holds.
#define HARNESS_MODULE "link_client::digest::document_index_tests"

#include <array>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document_index.hpp"
#include "harness/harness.hpp"
#include "json/json_grammar.hpp"
#include "json/json_reader.hpp"
#include "json/string_scan.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::document_index_tests {

namespace {

using detail::StringScan;

constexpr std::array scans{StringScan::words, StringScan::bytes};

std::string scan_name(StringScan scan) { return scan == StringScan::words ? "words" : "bytes"; }

// Requires index_snapshot and index_delta to accept exactly the texts that parse_json and
// read_delta accept. The reader's answer is the expected one, so no case has to state whether its
// text is valid. The two verdicts may differ for one text: [1,0] is valid JSON, but too short for
// a delta.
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
      "plain",
      "\xC3\xA9",
      "\xE4\xB8\xAD",
      "\xF0\x9F\x98\x80",
      "\xC3",
      "\xC0\x80",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\x80",
      "\xFF",
      "\x1F",
      "\x7F",
      "\\\"",
      "\\\\",
      "\\/",
      "\\b\\f\\n\\r\\t",
      "\\u0041",
      "\\ud83d\\ude00",
      "\\ud83d",
      "\\ude00",
      "\\ud83dx",
      "\\ud83d\\u0041",
      "\\x",
      "\\u12",
      "\\u12G4",
      "\\",
      "\t",
      "\xE2\x80\xA8",
      "\xEF\xBB\xBF",
      "a\"b",
      "\xF0\x9F\x98",
      "\xE0\x80\x80",
      // Runs of characters beyond ASCII, longer than a block of sixteen bytes, with a fault,
      // an escape or the closing quote at their end or in their middle.
      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96"
      "\x87",
      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8",
      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xFF",
      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\x22",
      "\xE4\xB8\xAD\xE6\x96\x87\\n\xE4\xB8\xAD\xE6\x96\x87\\u4e2d\xE4\xB8\xAD\xE6\x96\x87",
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\x1F\xA9",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\xF0\x9F\x98\x80",
      "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 caf\xC3\xA9 \\\"na\xC3\xAFve\\\"",
      "\xEF\xBC\x8C\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xE0\xA0\x80",
      "\xEF\xBC\x8C\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xE0\x9F\x80",
      "\xEF\xBC\x8C\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x8F\x80\x80\xE0\xA0\x80",
      "\xEF\xBC\x8C\xED\x9F\xBF\xEE\x80\x80\xF4\x90\xBF\xBF\xF0\x90\x80\x80\xE0\xA0\x80",
      "\xEF\xBC\x8C\xED\xA0\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xE0\xA0\x80",
      "\xEF\xBC\x8C\xC1\xBF\xEE\x80\x80\xF5\x8F\xBF\xBF\xF0\x90\x80\x80\xE0\xA0\x80",
      "\xEF\xBC\x8C\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xE0\xA0\x80\x80",
  };
  for (const std::string_view content : contents) {
    // Every offset within two blocks of sixteen bytes, the string followed by enough text
    // for the blocks to be read, and followed by the end of the document.
    for (std::size_t pad = 0; pad < 34; ++pad) {
      // The padding moves the content one byte at a time. With 34 paddings it starts at each
      // position within a sixteen-byte block at least twice, and within an eight-byte word at
      // least four times.
      const std::string value = std::string(pad, 'x') + std::string(content) + "yz";
      check_same_verdict(R"({"turns":[{"input":")" + value + R"("}]})");
      check_same_verdict(R"({"turns":[{"input":")" + value +
                         R"(","input_seq":1,"more":"text that fills a block or two"}]})");
      // Here the content serves as a row's key. This is also the one text of the three that has
      // version and from, so the one that read_delta can accept; the two above test that
      // index_delta refuses.
      check_same_verdict(R"({"version":1,"from":0,"turns":[{")" + value + R"(":1}]})");
    }
  }
}

// The sixteen-byte steps, in the vector form this build has and in the portable one: both
// stop at the same byte, at the start of a character, never past the first byte that the
// one-byte-at-a-time reading (quotes, backslashes, control bytes, faults of UTF-8) stops at.
HARNESS_TEST(string_text_is_skipped_block_by_block_only_as_far_as_it_is_valid) {
  // The first eleven pieces are complete characters, counting the quote, the backslash and the
  // control byte 01; the rest are cut short or invalid UTF-8. The draw next(11) relies on this
  // order, so a new whole character belongs among the first eleven, with that bound raised.
  const std::string_view pieces[] = {
      "a",
      "\"",
      "\\",
      "\x01",
      "\x7F",
      "\xC3\xA9",
      "\xE4\xB8\xAD",
      "\xF0\x9F\x98\x80",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xF4\x8F\xBF\xBF",
      "\xC3",
      "\xE4\xB8",
      "\x80",
      "\xC0\x80",
      "\xE0\x9F\x80",
      "\xED\xA0\x80",
      "\xF0\x8F\x80\x80",
      "\xF4\x90\x80\x80",
      "\xF8",
      "\xFF",
  };
  std::uint64_t state = 20270103;
  // A linear congruential generator modulo 2^64, by wraparound of the unsigned arithmetic. Its low
  // bits repeat after short periods, so the result is drawn from the upper 31. The bound must not
  // be zero; the result lies in 0 to bound - 1. The fixed start above gives the same texts in each
  // run.
  const auto next = [&state](std::size_t bound) {
    state = state * 6364136223846793005 + 1442695040888963407;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = 1 + next(24);
    for (std::size_t i = 0; i < count; ++i) {
      // Mostly valid text, so that runs of it fill blocks.
      const std::size_t piece = next(4) == 0 ? next(std::size(pieces)) : next(11);
      // A piece "a" at index 0, 3, 6 and so on becomes seventeen letters, one more than a block,
      // so that plain runs get long enough to be skipped.
      text += i % 3 == 0 && piece == 0 ? std::string_view("abcdefghijklmnopq") : pieces[piece];
    }
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // Where reading one character at a time stops, and where characters start on the way.
    std::vector<bool> starts(text.size() + 1, false);
    // The walk goes over the text itself, not over the list of pieces, because neighbours can
    // join: a lone C3 followed by a lone 80 is the valid character U+00C0.
    const char* valid_end = begin;
    while (valid_end != end) {
      // Without this conversion a signed char would make bytes from 80 up negative, and the test
      // against 0x20 would stop at them as control bytes.
      const unsigned char c = static_cast<unsigned char>(*valid_end);
      std::size_t length = 1;
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c >= 0x80) length = detail::utf8_sequence_length(valid_end, end);
      if (length == 0) break;
      starts[static_cast<std::size_t>(valid_end - begin)] = true;
      valid_end += length;
    }
    // The stopping place is a permitted one too. When the walk reaches the end it is index
    // text.size(), which is why starts has one element more than the text has bytes.
    starts[static_cast<std::size_t>(valid_end - begin)] = true;
    const char* const portable =
        detail::skip_string_text_by<detail::string_scan::PortableBlock>(begin, end);
    const char* const fastest = detail::skip_string_text(begin, end);
    const std::string where = "round " + std::to_string(round);
    // Stopping early is allowed, since the rest is left to the walk; going past valid_end or into
    // the middle of a character is not. The comparison with valid_end comes first to keep the
    // index within starts.
    HARNESS_CHECK(portable <= valid_end && starts[static_cast<std::size_t>(portable - begin)],
                  where + ": the portable blocks skipped too far");
    HARNESS_CHECK(fastest <= valid_end && starts[static_cast<std::size_t>(fastest - begin)],
                  where + ": the fastest form skipped too far");
#if defined(LINK_CLIENT_STRING_SCAN_SSE2) || defined(LINK_CLIENT_STRING_SCAN_NEON)
    // The vector form must agree with the portable one to the byte. Without either macro,
    // skip_string_text is held just to the check above.
    HARNESS_CHECK(fastest == portable, where + ": the vector blocks stop elsewhere");
#endif
    // A valid run of at least sixteen bytes followed by as many is skipped, not left to the
    // walk: the fast path does take the text it is for.
    if (valid_end - begin >= 32 && end - valid_end >= 16) {
      // The checks above would all pass for a function that returned begin at once. This one
      // demands progress: with 32 valid bytes and sixteen more after them, the first block has to
      // be taken.
      HARNESS_CHECK(portable - begin >= 16, where + ": a valid block was not skipped");
    }
  }
}

HARNESS_TEST(documents_are_judged_as_the_reader_judges_them) {
  // Named for the depth reached inside turns: the object and the turns array are two levels, and
  // 126 brackets more make 128, the deepest that the reader takes. One more bracket there gives
  // 129.
  const std::string deep_128 = std::string(126, '[') + std::string(126, ']');
  const std::string deep_129 = std::string(127, '[') + std::string(127, ']');
  // Faults of syntax, numbers at the edge of their range, and valid JSON that is no delta. For the
  // last kind the two verdicts part: {"turns":[]} is a valid snapshot text but lacks version, and
  // [1.0,0,[]] is valid JSON whose version is not an integer.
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
  // Six containers open before the brackets: document, turns, row, entries, entry and the value of
  // A. So 122 brackets reach level 128, and the 123 of the next check reach 129.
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
    // One list for each row: its input_seq, if that is an unsigned integer, and the seq numbers of
    // its entries. A row that is no object, such as 5, has an empty list.
    std::vector<std::vector<Seq>> seqs;
    // Tells whether a row's numbers include an input_seq, which the numbers alone cannot show. The
    // string "4" and the number 1.0 do not count as one; -0 does, as 0.
    std::vector<bool> has_input_seq;
  };
  // Of repeated members the last one counts, even when it is of the wrong kind: a second turns of
  // {} leaves has_turns false. An entry gives the seq of its first key in byte order, so with B
  // holding 2, A holding 1 and A again holding 3, the key is A and the number found is 3.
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
      // Without turns there are no rows to compare, and the empty lists of such a case state no
      // expectation.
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
  // The body text of an echo with id u-1, dumped again as a JSON string. The dump supplies the
  // quotes and escapes, so the result can stand directly after "body": in the cases.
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

// The msg-id of an echo, read by the pass from the markup in place, is what own_echo_msg_id
// reads from the entry's JSON value through link_proto's parser, for markup of every form:
// what the pass reads in place and what it leaves to that parser.
HARNESS_TEST(echo_msg_ids_are_read_from_the_markup_as_own_echo_msg_id_reads_them) {
  // The text passes through two decodings before it is JSON. Decoding the JSON string turns \"
  // into a quote, and decoding the attribute turns &quot; into one as well, which leaves
  // {"msg-id":"u-1"}.
  const std::string_view json = R"(json=\"{&quot;msg-id&quot;:&quot;u-1&quot;}\")";
  const std::string plain = std::string(R"(<EVENT type=\"user-msg\" )") + std::string(json);
  const std::string bodies[] = {
      plain + ">hello</EVENT>",
      plain + "></EVENT>",
      plain + ">a </EVENT> in the content</EVENT>",
      plain + ">caf\\u00e9 \\u4e2d\\u6587 \\ud83d\\ude00</EVENT>",
      " " + plain + ">hello</EVENT>",
      plain + ">hello</EVENT>\\n",
      plain + ">hello</EVENT>\\u00a0",
      "\\u3000" + plain + ">hello</EVENT>",
      plain + ">hello</EVENT> x",
      plain + ">hello</EVEN>",
      plain + ">hello",
      plain,
      R"(<EVENT type=\"caf\u00e9\" )" + std::string(json) + ">hi</EVENT>",
      R"(<EVENT t\u00e9=\"x\" )" + std::string(json) + ">hi</EVENT>",
      R"(<EVENT\u00a0)" + std::string(json) + ">hi</EVENT>",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-\u00e9&quot;}\">hi</EVENT>)",
      R"(<EVENT  json  =\"{&quot;msg-id&quot;:&quot;u-2&quot;}\"  >hi</EVENT>)",
      R"(<EVENT\tjson=\"{&quot;msg-id&quot;:&quot;u-2&quot;}\"\t>hi</EVENT>)",
      R"(<EVENT json= \"{&quot;msg-id&quot;:&quot;u-2&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;}\" flag>hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;}>hi</EVENT>)",
      R"(<EVENT json='{}'>hi</EVENT>)",
      R"(<EVENT x=\"1\" JSON=\"{&quot;msg-id&quot;:&quot;u-2&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;}\" )"
      R"(json=\"{&quot;msg-id&quot;:&quot;u-3&quot;}\">hi</EVENT>)",
      R"(<EVENTjson=\"{&quot;msg-id&quot;:&quot;u-2&quot;}\">hi</EVENT>)",
      R"(<EVENT/ json=\"{&quot;msg-id&quot;:&quot;u-2&quot;}\">hi</EVENT>)",
      R"(<EVENT>hi</EVENT>)",
      R"(<EVENT json=\"\">hi</EVENT>)",
      R"(<EVENT json=\"{}\">hi</EVENT>)",
      R"(<EVENT json=\"[&quot;msg-id&quot;]\">hi</EVENT>)",
      R"(<EVENT json=\"&quot;u-2&quot;\">hi</EVENT>)",
      R"(<EVENT json=\" {&quot;msg-id&quot; : &quot;u-2&quot;}\n\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;} x\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;,}\">hi</EVENT>)",
      R"(<EVENT json=\"\ufeff{&quot;msg-id&quot;:&quot;u-2&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:2}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;,&quot;msg-id&quot;:3}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:3,&quot;msg-id&quot;:&quot;u-3&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg\\u002did&quot;:&quot;u-\\u0032&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;a&quot;:[[[{}]]],&quot;msg-id&quot;:&quot;u-2&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&amp;quot;msg-id&amp;quot;:&amp;quot;u-2&amp;quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;a&lt;br&gt;b&amp;amp;c<br>d&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;\\ud83d&quot;}\">hi</EVENT>)",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;)" + std::string(40, 'x') +
          R"(&quot;,&quot;deep&quot;:)" + std::string(128, '[') + std::string(128, ']') +
          "}\\\">hi</EVENT>",
      R"(<EVENT json=\"{&quot;msg-id&quot;:&quot;u-2&quot;,&quot;deep&quot;:)" +
          std::string(127, '[') + std::string(127, ']') + "}\\\">hi</EVENT>",
  };
  for (const std::string& body : bodies) {
    // With the body first, the pass meets the markup before it has seen the kind, so both orders
    // of the members are tried.
    for (const bool kind_first : {true, false}) {
      const std::string kind = R"("kind":"drovan_message")";
      const std::string markup = R"("body":")" + body + '"';
      const std::string entry =
          R"({"Context":{)" + (kind_first ? kind + "," + markup : markup + "," + kind) + "}}";
      const std::expected<Json, std::string> value = detail::parse_json(entry);
      HARNESS_CHECK(value.has_value(), entry);
      if (!value) continue;
      std::vector<std::string> expected;
      // No id leaves the list empty, so the comparison below also fails if the pass finds an id
      // where own_echo_msg_id finds none.
      if (std::optional<std::string> id = own_echo_msg_id(*value)) expected.push_back(*id);
      // An entry with a seq stands before the echo, so the id has to be found in an entry that is
      // not the row's first.
      const std::string text = R"({"turns":[{"entries":[{"A":{"seq":1}},)" + entry + "]}]}";
      for (const StringScan scan : scans) {
        detail::SnapshotIndex index;
        HARNESS_CHECK(detail::index_snapshot(text, index, scan), entry);
        if (index.rows.size() != 1) continue;
        const std::span<const std::string> ids = index.echo_ids_of(index.rows[0]);
        HARNESS_CHECK_EQ(std::vector<std::string>(ids.begin(), ids.end()), expected,
                         scan_name(scan) + ": " + entry);
      }
    }
  }
}

}  // namespace link_client::digest::document_index_tests

namespace {

namespace tests = link_client::digest::document_index_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::documents_are_judged_as_the_reader_judges_them_test,
    &tests::echo_msg_ids_are_read_from_the_markup_as_own_echo_msg_id_reads_them_test,
    &tests::escaped_keys_and_kinds_are_compared_decoded_test,
    &tests::string_contents_are_judged_as_the_reader_judges_them_at_every_offset_test,
    &tests::string_text_is_skipped_block_by_block_only_as_far_as_it_is_valid_test,
    &tests::the_pass_finds_what_the_reader_reads_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
