// Unit tests of drift: a view that no longer matches the gateway's copy is flagged by
// inconsistency() right after the apply that caused it, and replace_with_snapshot repairs it
// without losing the sends the app noted.
#define HARNESS_MODULE "link_client::digest::drift_tests"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/drift.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::drift_tests {

namespace {

using test_support::delta;
using test_support::snapshot;

using test_support::closed_turn;
using test_support::echo_entry;
using test_support::null_input_turn;
using test_support::open_turn;

std::vector<std::string> texts(const DigestView& v) {
  std::vector<std::string> result;
  for (const Row& row : v.turns()) result.emplace_back(row.text());
  return result;
}

// The documents are built with the same dump(), so these texts can be compared directly with those
// a view holds.
std::vector<std::string> texts(const std::vector<Json>& rows) {
  std::vector<std::string> result;
  for (const Json& row : rows) result.push_back(row.dump());
  return result;
}

// A closed turn n whose only entry is the echo of `msg_id` (seq n + 1).
Json echoed_turn(Seq n, std::string_view msg_id) {
  Json entry = echo_entry(msg_id);
  // The echo takes the number after the turn's own because numbers have to increase within a row;
  // with n or less, inconsistency() would report the row.
  entry["Context"]["seq"] = n + 1;
  return Json::object({{"input", "hi"}, {"input_seq", n}, {"entries", Json::array({entry})}});
}

// A view of version 4: a turn echoing u-1, a closed turn and the open turn; u-1, u-2 and
// u-3 noted (u-1 echoed, the others pending).
DigestView view_with_sends() {
  DigestView v;
  HARNESS_CHECK_OK(
      v.apply_delta(delta(4, 0, {echoed_turn(1, "u-1"), closed_turn(3, {4}), open_turn("open")})));
  // Noted after the delta, so the echo of u-1 is already among the rows; it still counts as
  // echoed.
  for (const char* id : {"u-1", "u-2", "u-3"}) v.note_own_send(id);
  return v;
}

}  // namespace

// The document's rows are taken as they are, with or without the flag, where apply_snapshot would
// merge an unflagged document and keep turn 1.
HARNESS_TEST(replace_with_snapshot_replaces_the_rows_and_keeps_sends_and_version) {
  struct Case {
    std::string_view name;
    std::string document;
    std::vector<Json> rows;  // the rows afterwards
    std::vector<std::string> pending;
  };
  // Drops the turn that echoes u-1 and brings the echo of u-2. Pending sends follow the rows held,
  // so u-1 waits again and u-2 no longer does: pending goes from u-2, u-3 to u-1, u-3.
  const std::vector<Json> echoing_u2{closed_turn(3, {4}), echoed_turn(5, "u-2")};
  const Case cases[] = {
      {"an unflagged snapshot replaces, never merges",
       snapshot(echoing_u2),
       echoing_u2,
       {"u-1", "u-3"}},
      {"a flagged snapshot replaces", snapshot(echoing_u2, true), echoing_u2, {"u-1", "u-3"}},
      {"a snapshot with the held rows again keeps the echo",
       snapshot({echoed_turn(1, "u-1"), closed_turn(3, {4})}),
       {echoed_turn(1, "u-1"), closed_turn(3, {4})},
       {"u-2", "u-3"}},
      {"an empty snapshot leaves no rows", snapshot({}), {}, {"u-1", "u-2", "u-3"}},
      {"a flag of false is still a replace",
       R"({"after_predates_window":false,"turns":[{"input_seq":9}]})",
       {Json::object({{"input_seq", 9}})},
       {"u-1", "u-2", "u-3"}},
  };
  for (const Case& c : cases) {
    for (const bool with_changes : {false, true}) {
      const std::string name = std::string(c.name) + (with_changes ? ", with changes" : "");
      DigestView v = view_with_sends();
      // A leftover entry that a replace does not produce: it must be gone from the result.
      RowChanges changes{{.kind = RowChange::Kind::Removed, .index = 9, .count = 9}};
      const SnapshotOutcome outcome =
          HARNESS_CHECK_OK(with_changes ? v.replace_with_snapshot(c.document, changes)
                                        : v.replace_with_snapshot(c.document));
      HARNESS_CHECK_EQ(outcome, SnapshotOutcome::Replaced, name);
      HARNESS_CHECK(texts(v) == texts(c.rows), name + ": rows differ");
      // These snapshots carry no version, so the view keeps the 4 of its last delta.
      HARNESS_CHECK_EQ(v.version(), 4, name);
      HARNESS_CHECK_EQ(v.own_sends(), (std::vector<std::string>{"u-1", "u-2", "u-3"}), name);
      HARNESS_CHECK_EQ(v.pending_sends(), c.pending, name);
      if (with_changes) {
        // One Reset covers the new rows even when some of them were held before; for the empty
        // snapshot its count is 0.
        HARNESS_CHECK(
            changes ==
                (RowChanges{{.kind = RowChange::Kind::Reset, .index = 0, .count = c.rows.size()}}),
            name + ": not one Reset");
      }
    }
  }
}

HARNESS_TEST(replace_with_snapshot_fails_as_apply_snapshot_does_and_changes_nothing) {
  // Faults of syntax, a byte that is not valid UTF-8, and two texts that are valid JSON without a
  // turns array: {"nothing":[]} and [1,2].
  const std::string_view bad_documents[] = {
      "",
      "{",
      R"({"turns":[1,]})",
      R"({"nothing":[]})",
      R"([1,2])",
      "{\"turns\":[\"\xff\"]}",
      R"({"turns":[]} trailing)",
  };
  for (const std::string_view document : bad_documents) {
    const std::string name(document);
    DigestView v = view_with_sends();
    const std::vector<std::string> before = texts(v);
    // A second view in the same state supplies the expected error, so the messages are not spelled
    // out here and the two methods are held to the same wording.
    DigestView reference = view_with_sends();
    const std::expected<SnapshotOutcome, std::string> expected = reference.apply_snapshot(document);
    HARNESS_CHECK(!expected.has_value(), name + ": apply_snapshot accepts it");

    // On failure the list must come out empty: a caller that acted on this entry would remove rows
    // the view still has.
    RowChanges changes{{.kind = RowChange::Kind::Removed, .index = 9, .count = 9}};
    const std::expected<SnapshotOutcome, std::string> result =
        v.replace_with_snapshot(document, changes);
    HARNESS_CHECK(!result.has_value(), name + ": accepted");
    // error() may be called only on a result without a value, so a case where either call
    // succeeded ends here, after its failed check.
    if (result.has_value() || expected.has_value()) continue;
    HARNESS_CHECK_EQ(result.error(), expected.error(), name);
    HARNESS_CHECK(changes.empty(), name + ": changes left behind");
    // The overload without a list runs on the same view after the first one, so the checks below
    // cover both failed calls.
    HARNESS_CHECK_EQ(v.replace_with_snapshot(document).error(), expected.error(), name);
    HARNESS_CHECK(texts(v) == before, name + ": the rows changed");
    HARNESS_CHECK_EQ(v.version(), 4, name);
    HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-2", "u-3"}), name);
  }
}

HARNESS_TEST(a_lost_closing_delta_is_flagged_at_once_and_repaired_keeping_the_sends) {
  // The gateway's copy: turn 1 echoes u-1; turn 3, the user's u-2, closes with its echo; then
  // a new open turn. The client noted u-1 and u-2 and saw the first turn close.
  DigestView v;
  v.note_own_send("u-1");
  v.note_own_send("u-2");
  HARNESS_CHECK_OK(v.apply_delta(delta(1, 0, {echoed_turn(1, "u-1")})));
  HARNESS_CHECK_OK(v.apply_delta(delta(2, 1, {open_turn("second")})));
  HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt);
  HARNESS_CHECK_EQ(v.pending_sends(), std::vector<std::string>{"u-2"});

  // The delta that closes row 1 ({"from":1,"turns":[turn 3 echoing u-2]}) is lost. The next
  // turn's opening delta, from 2, still applies, and leaves the stale open turn in the middle:
  // the very next check says so.
  RowChanges changes;
  // A gap is judged by from against the rows held, not by the version: two rows are held, so from
  // 2 appends although the version jumps from 2 to 4. The delta is therefore Applied, and it is
  // inconsistency() that shows the loss.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(delta(4, 2, {open_turn("third")}), changes)),
                   DeltaOutcome::Applied);
  HARNESS_CHECK_EQ(v.inconsistency(), std::optional<std::string>(
                                          "row 1 has no sequence number but is not the last row"));

  // The app asks for a snapshot and replaces its rows with it.
  const std::vector<Json> gateway{echoed_turn(1, "u-1"), echoed_turn(3, "u-2"), open_turn("third")};
  // The list still holds the changes of the delta above; afterwards it must hold the one Reset and
  // nothing else.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.replace_with_snapshot(snapshot(gateway), changes)),
                   SnapshotOutcome::Replaced);
  HARNESS_CHECK(changes == (RowChanges{{.kind = RowChange::Kind::Reset, .index = 0, .count = 3}}));
  HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt);
  HARNESS_CHECK(texts(v) == texts(gateway));
  HARNESS_CHECK_EQ(v.version(), 4);
  // Both echoes are this client's, and no send waits any more.
  HARNESS_CHECK(v.is_own_echo(v.turns()[0]));
  // The echo of u-2 came with the snapshot and is recognized because the sends noted at the start
  // outlived the replace.
  HARNESS_CHECK(v.is_own_echo(v.turns()[1]));
  HARNESS_CHECK(!v.is_own_echo(v.turns()[2]));
  HARNESS_CHECK(v.pending_sends().empty());
  HARNESS_CHECK_EQ(v.own_sends(), (std::vector<std::string>{"u-1", "u-2"}));

  // The deltas after the repair apply as before.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(delta(5, 2, {closed_turn(5, {6})}))),
                   DeltaOutcome::Applied);
  // The delta put closed turn 5 in place of the open turn at row 2; its numbers 5 and 6 follow the
  // 4 of the echo in row 1, so the order holds.
  HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt);
}

// The view's answer is compared with one worked out from its rows alone, over 400 sequences of 40
// documents.
HARNESS_TEST(the_kept_answer_is_the_full_check_after_every_apply_of_a_drifting_gateway) {
  // Counted to prove at the end that the random sequences did reach faulty views and repairs;
  // otherwise the comparisons could pass on consistent views alone.
  std::size_t inconsistent = 0;
  std::size_t repaired = 0;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    std::mt19937_64 random(seed);
    test_support::DriftingGateway gateway([&](std::uint64_t bound) {
      // The distribution includes both ends, so this gives 0 to bound - 1; a bound of 0 would wrap
      // round and must not be passed. The standard does not fix how the distribution maps its
      // input, so a seed may give another sequence under another standard library.
      return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
    });
    DigestView v;
    for (int step = 1; step <= 40; ++step) {
      const test_support::Document document = gateway.next_document();
      const std::string where =
          "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + document.text;
      // Taken before the apply, because a delta answered with GapResync must leave the answer as
      // it was.
      const std::optional<std::string> before = v.inconsistency();
      // Stays true for snapshots and replacements; the delta branch alone can clear it.
      bool applied = true;
      switch (document.kind) {
        case test_support::Document::Kind::Delta:
          applied = HARNESS_CHECK_OK(v.apply_delta(document.text)) == DeltaOutcome::Applied;
          break;
        case test_support::Document::Kind::Snapshot:
          HARNESS_CHECK_OK(v.apply_snapshot(document.text));
          break;
        case test_support::Document::Kind::Replacement:
          HARNESS_CHECK_OK(v.replace_with_snapshot(document.text));
          // The gateway's own copy is consistent: the repair leaves nothing to report.
          HARNESS_CHECK(texts(v) == texts(gateway.rows()), where + ": not repaired");
          HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt, where);
          ++repaired;
          break;
      }
      const std::optional<std::string> answer = v.inconsistency();
      // The reference is given just the rows, so the view's answer must not depend on which
      // applies led to them.
      HARNESS_CHECK_EQ(answer, test_support::reference_inconsistency(v.turns()), where);
      if (!applied) HARNESS_CHECK_EQ(answer, before, where + ": a GapResync moved the answer");
      // Has to come to more than 2000 of the 16000 steps.
      if (answer) ++inconsistent;

      // A view restored from the same rows gives the same answer.
      if (step % 8 == 0) {
        // A string_view does not own its text, so v has to stay unchanged while this list is in
        // use.
        std::vector<std::string_view> rows;
        for (const Row& row : v.turns()) rows.push_back(row.text());
        // Done at steps 8, 16, 24, 32 and 40. The restored view has no earlier answer to build on
        // and must reach the same one from the rows.
        const DigestView restored = HARNESS_CHECK_OK(DigestView::restore(rows, v.version(), {}));
        HARNESS_CHECK_EQ(restored.inconsistency(), answer, where + ": restored");
      }
    }
  }
  // The sequences drift often and are repaired often, so both answers are compared at length.
  HARNESS_CHECK(inconsistent > 2000, "drift seen " + std::to_string(inconsistent) + " times");
  HARNESS_CHECK(repaired > 500, "repaired " + std::to_string(repaired) + " times");
}

HARNESS_TEST(the_kept_cursor_is_the_walk_over_every_row_after_every_kind_of_apply) {
  // A drifting gateway's documents applied every way a view takes them: deltas (GapResyncs
  // among them), merged and replacing snapshots, repairs, half documents that fail, and
  // views restored from the rows and copied.
  std::size_t absent = 0;
  std::size_t below_last_row = 0;  // the highest number held is not in the last row
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    std::mt19937_64 random(seed);
    const auto choose = [&](std::uint64_t bound) {
      return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
    };
    test_support::DriftingGateway gateway(choose);
    DigestView v;
    for (int step = 1; step <= 40; ++step) {
      const test_support::Document document = gateway.next_document();
      const std::string where =
          "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + document.text;
      const std::optional<Seq> before = v.cursor();
      switch (choose(8)) {
        case 0:  // half of the document: refused, nothing changes
          HARNESS_CHECK(!v.apply_delta(document.text.substr(0, document.text.size() / 2)), where);
          HARNESS_CHECK(!v.apply_snapshot(document.text.substr(0, document.text.size() / 2)),
                        where);
          HARNESS_CHECK_EQ(v.cursor(), before, where + ": an error moved the cursor");
          continue;
        case 1: {  // a copy and a restored view keep the same cursor
          std::vector<std::string_view> rows;
          for (const Row& row : v.turns()) rows.push_back(row.text());
          const DigestView restored = HARNESS_CHECK_OK(DigestView::restore(rows, v.version(), {}));
          HARNESS_CHECK_EQ(restored.cursor(), before, where + ": restored");
          const DigestView copy = v;
          HARNESS_CHECK_EQ(copy.cursor(), before, where + ": copied");
          v = DigestView(copy);
          break;
        }
        default: break;
      }
      switch (document.kind) {
        case test_support::Document::Kind::Delta: {
          RowChanges changes;
          const DeltaOutcome outcome =
              HARNESS_CHECK_OK(choose(2) == 0 ? v.apply_delta(document.text)
                                              : v.apply_delta(document.text, changes));
          if (outcome == DeltaOutcome::GapResync) {
            HARNESS_CHECK_EQ(v.cursor(), before, where + ": a GapResync moved the cursor");
          }
          break;
        }
        case test_support::Document::Kind::Snapshot:
          HARNESS_CHECK_OK(v.apply_snapshot(document.text));
          break;
        case test_support::Document::Kind::Replacement:
          HARNESS_CHECK_OK(v.replace_with_snapshot(document.text));
          break;
      }
      const std::optional<Seq> cursor = v.cursor();
      HARNESS_CHECK_EQ(cursor, test_support::reference_cursor(v.turns()), where);
      if (!cursor) ++absent;
      if (cursor && (v.turns().empty() || v.turns().back().seqs().empty() ||
                     *std::ranges::max_element(v.turns().back().seqs()) != *cursor)) {
        ++below_last_row;
      }
    }
  }
  // Both the answers a walk of the last row alone would get wrong are seen often.
  HARNESS_CHECK(absent > 100, "no cursor " + std::to_string(absent) + " times");
  HARNESS_CHECK(below_last_row > 2000,
                "highest not in the last row " + std::to_string(below_last_row) + " times");
}

// An answer kept from before a delta can be wrong on either side of from. Row from - 1 may have
// been fine as the last row and be a fault once rows follow it, while a fault further up is
// untouched by the delta and must still be reported.
HARNESS_TEST(a_delta_rechecks_from_the_row_before_it_or_the_earlier_fault) {
  // Each case: rows held (from a flagged snapshot), then a delta; the answer afterwards.
  struct Case {
    std::string_view name;
    std::vector<Json> held;
    std::size_t from;
    std::vector<Json> incoming;
    std::optional<std::string_view> problem;
  };
  // In the first case the appended row 2 makes the open turn at row 1 a fault, which a check
  // starting at row 2 would miss. In "found again further on" the row 9 with its 8 was the fault
  // at row 2; the delta from 1 brings three rows and moves it to row 3, so the message has to be
  // made anew. Where a row both repeats a key and fails to increase, as 3 after 6 does, the
  // repeated key is reported; null_input_turn(3) does not share a key with closed_turn(3), so
  // there the order is reported.
  const Case cases[] = {
      {"rows appended after the open turn",
       {closed_turn(1, {2}), open_turn("open")},
       2,
       {closed_turn(3, {})},
       "row 1 has no sequence number but is not the last row"},
      {"the rows after a stale open turn cut off",
       {closed_turn(1, {2}), open_turn("open"), closed_turn(3, {})},
       2,
       {},
       std::nullopt},
      {"a fault before `from` stays",
       {closed_turn(1, {2}), closed_turn(1, {3}), closed_turn(4, {})},
       3,
       {closed_turn(5, {})},
       "rows 0 and 1 have the same key (input_seq 1)"},
      {"a fault replaced by the delta goes",
       {closed_turn(1, {2}), closed_turn(1, {3}), closed_turn(4, {})},
       1,
       {closed_turn(3, {}), closed_turn(4, {})},
       std::nullopt},
      {"a fault after `from` is found again further on",
       {closed_turn(1, {2}), closed_turn(3, {}), closed_turn(9, {8})},
       1,
       {closed_turn(3, {}), closed_turn(4, {}), closed_turn(9, {8})},
       "row 3: sequence number 8 does not increase on 9 before it in the same row"},
      {"a new row repeats a key far back",
       {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6})},
       3,
       {closed_turn(3, {7})},
       "rows 1 and 3 have the same key (input_seq 3)"},
      {"a new row's number equals an entry's, not a key",
       {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6})},
       3,
       {closed_turn(4, {})},
       "row 3: sequence number 4 does not increase on 6 of row 2"},
      {"the same number as another kind of key",
       {closed_turn(1, {2}), null_input_turn(3), closed_turn(5, {6})},
       3,
       {closed_turn(3, {})},
       "row 3: sequence number 3 does not increase on 6 of row 2"},
      {"from 0 over a faulty view",
       {open_turn("a"), open_turn("b")},
       0,
       {closed_turn(1, {}), open_turn("c")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(c.held, true)));
    // In these cases from is at most the number of rows held, so none of the deltas is a gap.
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(delta(1, c.from, c.incoming))),
                     DeltaOutcome::Applied, c.name);
    HARNESS_CHECK_EQ(v.inconsistency(), c.problem, c.name);
    // The full check has to give the table's message too, so the expected text and the reference
    // cannot disagree unnoticed.
    HARNESS_CHECK_EQ(v.inconsistency(), test_support::reference_inconsistency(v.turns()), c.name);
  }
}

}  // namespace link_client::digest::drift_tests

namespace {

namespace tests = link_client::digest::drift_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_delta_rechecks_from_the_row_before_it_or_the_earlier_fault_test,
    &tests::a_lost_closing_delta_is_flagged_at_once_and_repaired_keeping_the_sends_test,
    &tests::replace_with_snapshot_fails_as_apply_snapshot_does_and_changes_nothing_test,
    &tests::replace_with_snapshot_replaces_the_rows_and_keeps_sends_and_version_test,
    &tests::the_kept_answer_is_the_full_check_after_every_apply_of_a_drifting_gateway_test,
    &tests::the_kept_cursor_is_the_walk_over_every_row_after_every_kind_of_apply_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
