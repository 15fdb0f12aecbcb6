// Unit tests of DigestView: deltas, snapshots (replace and merge), errors, cursor and seqs.
#define HARNESS_MODULE "link_client::digest::view_tests"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"

namespace link_client::digest::view_tests {

namespace {

// Three closed turns: seqs 1, 2 | 3, 4 | 5, 6; version 7.
constexpr std::string_view three_closed_turns_delta =
    R"({"version":7,"from":0,"turns":[)"
    R"({"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},)"
    R"({"input":"b","input_seq":3,"entries":[{"Agent":{"text":"t","seq":4}}]},)"
    R"({"input":"c","input_seq":5,"entries":[{"Agent":{"text":"t","seq":6}}]}]})";

// A closed turn (1, 2), the open turn, a closed turn (3, 4); version 7.
constexpr std::string_view closed_open_closed_delta =
    R"({"version":7,"from":0,"turns":[)"
    R"({"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},)"
    R"({"input":"open","entries":[{"Agent":{"text":"t"}}],"partial":true},)"
    R"({"input":"b","input_seq":3,"entries":[{"Agent":{"text":"t","seq":4}}]}]})";

// Copies the rows out in view order, so a list taken before an operation can be compared with one
// taken after it.
std::vector<Json> rows_of(const DigestView& v) {
  std::vector<Json> rows;
  for (const Row& row : v.turns()) rows.push_back(row.json());
  return rows;
}

// Two things are checked: that the delta was accepted at all, and that its outcome was Applied,
// since GapResync also comes back as a success. The view starts with no rows, so the delta must
// have from 0.
DigestView view_after_delta(std::string_view delta) {
  DigestView v;
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(delta)), DeltaOutcome::Applied);
  return v;
}

}  // namespace

// The cursor of an empty view is nullopt and not 0, because a row with input_seq 0 gives a real
// cursor of 0.
HARNESS_TEST(a_new_view_is_empty) {
  const DigestView v;
  HARNESS_CHECK(v.turns().empty());
  HARNESS_CHECK_EQ(v.cursor(), std::optional<Seq>());
  HARNESS_CHECK_EQ(v.seqs(), std::vector<Seq>{});
  HARNESS_CHECK_EQ(v.version(), 0);
}

// With three rows held, a from of 0 to 3 keeps that many leading rows and puts the delta's turns
// after them. A larger from is a gap and leaves rows and version as they were. The version is
// stored but never compared: version 2 is applied on top of version 7.
HARNESS_TEST(deltas_apply_by_from_alone) {
  struct Case {
    std::string_view name;
    std::string_view delta;
    DeltaOutcome outcome;
    std::vector<Seq> seqs;
    // Counted apart from seqs, because a row without a usable number is invisible there. Five rows
    // of mixed kinds after the first three give 8 rows while seqs stays at 1 to 6.
    std::size_t rows;
    // An applied delta sets its own version, even a lower one; a gap leaves the 7 of the starting
    // view.
    std::uint64_t version;
  };
  // From 1 keeps the row with seqs 1 and 2, drops the other two and adds the new one, which gives
  // 1, 2, 7 in two rows. The array form lists version, from and turns in that order. The largest
  // 64-bit from must be reported as a gap too, so the comparison must not wrap.
  const Case cases[] = {
      {"from at the row count appends",
       R"({"version":8,"from":3,"turns":[{"input_seq":7}]})",
       DeltaOutcome::Applied,
       {1, 2, 3, 4, 5, 6, 7},
       4,
       8},
      {"from inside the rows replaces the tail",
       R"({"version":8,"from":1,"turns":[{"input_seq":7}]})",
       DeltaOutcome::Applied,
       {1, 2, 7},
       2,
       8},
      {"from 0 replaces every row",
       R"({"version":8,"from":0,"turns":[{"input_seq":7}]})",
       DeltaOutcome::Applied,
       {7},
       1,
       8},
      {"empty turns only truncate",
       R"({"version":8,"from":1,"turns":[]})",
       DeltaOutcome::Applied,
       {1, 2},
       1,
       8},
      {"a lower version is applied alike",
       R"({"version":2,"from":3,"turns":[]})",
       DeltaOutcome::Applied,
       {1, 2, 3, 4, 5, 6},
       3,
       2},
      {"the array form is a delta too",
       R"([9,3,[{"input_seq":7}]])",
       DeltaOutcome::Applied,
       {1, 2, 3, 4, 5, 6, 7},
       4,
       9},
      {"rows of any JSON kind are held",
       R"({"version":8,"from":3,"turns":[1,"x",null,[],{}]})",
       DeltaOutcome::Applied,
       {1, 2, 3, 4, 5, 6},
       8,
       8},
      {"from one past the rows is a gap, even with no turns",
       R"({"version":9,"from":4,"turns":[]})",
       DeltaOutcome::GapResync,
       {1, 2, 3, 4, 5, 6},
       3,
       7},
      {"from far past the rows is a gap",
       R"({"version":9,"from":18446744073709551615,"turns":[{"input_seq":7}]})",
       DeltaOutcome::GapResync,
       {1, 2, 3, 4, 5, 6},
       3,
       7},
  };
  // Every case starts from a fresh view of three rows, so the order of the cases does not matter.
  for (const Case& c : cases) {
    DigestView v = view_after_delta(three_closed_turns_delta);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(c.delta)), c.outcome, c.name);
    HARNESS_CHECK_EQ(v.seqs(), c.seqs, c.name);
    HARNESS_CHECK_EQ(v.turns().size(), c.rows, c.name);
    HARNESS_CHECK_EQ(v.version(), c.version, c.name);
  }
}

HARNESS_TEST(a_delta_moves_its_rows_into_the_view_as_received) {
  DigestView v = view_after_delta(three_closed_turns_delta);
  // The list mixes a nested object, a string, a null and an empty object, so a row that was
  // filtered, reordered or normalised on the way in would show up. Json::array and Json::object
  // are spelled out because a bare braced list of string-led pairs would be read as an object.
  const Json rows =
      Json::array({Json::object({{"input_seq", 7}, {"x", Json::array({1, 2.5, "z"})}}), "text",
                   nullptr, Json::object()});
  const Json delta = Json::object({{"version", 8}, {"from", 1}, {"turns", rows}});
  HARNESS_CHECK_OK(v.apply_delta(delta.dump()));
  HARNESS_CHECK_EQ(v.turns().size(), 5);
  const std::vector<Json> held = rows_of(v);
  // Row 0 is skipped because from 1 keeps it from the earlier delta; the other four must equal the
  // delta's turns. The numbers were built signed and come back from text unsigned, but Json
  // compares integers by value.
  HARNESS_CHECK_EQ(std::vector<Json>(held.begin() + 1, held.end()), rows.get<std::vector<Json>>());
}

// A gap leaves no lasting state behind. From 5 is refused against three rows, then from 3 still
// fits those same rows and is applied. The version goes from 7 to 10, and the 9 of the refused
// delta is never stored.
HARNESS_TEST(a_view_accepts_deltas_again_after_a_gap) {
  DigestView v = view_after_delta(three_closed_turns_delta);
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(R"({"version":9,"from":5,"turns":[]})")),
                   DeltaOutcome::GapResync);
  HARNESS_CHECK_EQ(
      HARNESS_CHECK_OK(v.apply_delta(R"({"version":10,"from":3,"turns":[{"input_seq":7}]})")),
      DeltaOutcome::Applied);
  HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{1, 2, 3, 4, 5, 6, 7}));
  HARNESS_CHECK_EQ(v.version(), 10);
}

// A snapshot can fail in two ways with different messages: text that is not one complete JSON
// document gives "bad snapshot: " and a detail, while valid JSON without a turns array gives one
// fixed sentence. Wrong shapes of a delta all fall under "bad delta: ".
HARNESS_TEST(malformed_documents_are_refused_and_change_nothing) {
  struct Case {
    std::string_view name;
    bool is_delta;
    std::string_view text;
    std::string_view message_prefix;  // the whole message when exact
    // When false, the message must also be longer than the prefix, so that a detail follows it,
    // but the wording of that detail is left open.
    bool exact;
  };
  // The last case sets the replace flag beside a null turns: the flag must not clear the view when
  // there is no array to replace it with.
  const Case cases[] = {
      {"empty delta", true, "", "bad delta: ", false},
      {"delta that is not JSON", true, "not json", "bad delta: ", false},
      {"delta missing turns", true, R"({"version":1,"from":0})", "bad delta: ", false},
      {"delta with a negative version", true, R"({"version":-1,"from":0,"turns":[]})",
       "bad delta: ", false},
      {"delta with a fractional from", true, R"({"version":1,"from":1.5,"turns":[]})",
       "bad delta: ", false},
      {"delta whose turns is an object", true, R"({"version":1,"from":0,"turns":{}})",
       "bad delta: ", false},
      {"delta followed by more text", true, R"({"version":1,"from":0,"turns":[]} x)",
       "bad delta: ", false},
      {"delta array too short", true, "[1,0]", "bad delta: ", false},
      {"empty snapshot", false, "", "bad snapshot: ", false},
      {"unfinished snapshot", false, R"({"turns":[)", "bad snapshot: ", false},
      {"snapshot followed by more text", false, R"({"turns":[]} {})", "bad snapshot: ", false},
      {"snapshot that is an array", false, "[]", "snapshot has no turns array", true},
      {"snapshot that is a number", false, "42", "snapshot has no turns array", true},
      {"snapshot without turns", false, R"({"Turns":[]})", "snapshot has no turns array", true},
      {"snapshot whose turns is an object", false, R"({"turns":{}})", "snapshot has no turns array",
       true},
      {"snapshot whose turns is null", false, R"({"turns":null,"after_predates_window":true})",
       "snapshot has no turns array", true},
  };
  for (const Case& c : cases) {
    // This fixture has an open turn, which a merge drops. A snapshot refused only after that step
    // would therefore show as a missing row.
    DigestView v = view_after_delta(closed_open_closed_delta);
    const std::vector<Json> before = rows_of(v);
    std::optional<std::string> refusal;
    if (c.is_delta) {
      if (auto outcome = v.apply_delta(c.text); !outcome) refusal = outcome.error();
    } else {
      if (auto outcome = v.apply_snapshot(c.text); !outcome) refusal = outcome.error();
    }
    // Has to come before the dereference below, since an accepted document leaves refusal empty.
    HARNESS_CHECK(refusal.has_value(), std::string(c.name) + ": accepted");
    const std::string& error = *refusal;
    if (c.exact) {
      HARNESS_CHECK_EQ(error, c.message_prefix, c.name);
    } else {
      HARNESS_CHECK(error.starts_with(c.message_prefix) && error.size() > c.message_prefix.size(),
                    std::string(c.name) + ": unexpected message " + harness::debug(error));
    }
    // Compares the full content of the rows and not just their number, so a row changed in place
    // is noticed as well.
    HARNESS_CHECK_EQ(rows_of(v), before, c.name);
    HARNESS_CHECK_EQ(v.version(), 7, c.name);
  }
}

// With no rows held there is nothing to merge into, so the outcome is Replaced whether the flag is
// missing, true or false. The last case keeps an open turn, which adds no number to seqs.
HARNESS_TEST(a_snapshot_replaces_an_empty_view_whatever_its_flag) {
  struct Case {
    std::string_view snapshot;
    std::vector<Seq> seqs;
  };
  const Case cases[] = {
      {R"({"turns":[]})", {}},
      {R"({"turns":[],"after_predates_window":true})", {}},
      {R"({"turns":[{"input_seq":4},{"input":"open"}],"after_predates_window":false})", {4}},
  };
  for (const Case& c : cases) {
    DigestView v;
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(c.snapshot)), SnapshotOutcome::Replaced,
                     c.snapshot);
    HARNESS_CHECK_EQ(v.seqs(), c.seqs, c.snapshot);
  }
}

// The held view is a closed turn (1, 2), the open turn and a closed turn (3, 4), version 7.
HARNESS_TEST(snapshots_on_a_full_view_replace_only_when_flagged_true) {
  struct Case {
    std::string_view snapshot;
    SnapshotOutcome outcome;
    std::vector<Seq> seqs;
    std::size_t rows;
  };
  // Only the JSON value true replaces; the string "true", the number 1 and null all merge. Even a
  // merge with no incoming turns takes the view from 3 rows to 2, because the held open turn is
  // dropped. The seqs stay 1 to 4, as that turn had no number.
  const Case cases[] = {
      {R"({"turns":[{"input_seq":50}],"after_predates_window":true})",
       SnapshotOutcome::Replaced,
       {50},
       1},
      {R"({"turns":[],"after_predates_window":true})", SnapshotOutcome::Replaced, {}, 0},
      {R"({"turns":[],"after_predates_window":"true"})", SnapshotOutcome::Merged, {1, 2, 3, 4}, 2},
      {R"({"turns":[],"after_predates_window":1})", SnapshotOutcome::Merged, {1, 2, 3, 4}, 2},
      {R"({"turns":[],"after_predates_window":null})", SnapshotOutcome::Merged, {1, 2, 3, 4}, 2},
      {R"({"turns":[],"after_predates_window":false})", SnapshotOutcome::Merged, {1, 2, 3, 4}, 2},
      {R"({"turns":[],"version":99,"other":{"turns":1}})",
       SnapshotOutcome::Merged,
       {1, 2, 3, 4},
       2},
  };
  for (const Case& c : cases) {
    DigestView v = view_after_delta(closed_open_closed_delta);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(c.snapshot)), c.outcome, c.snapshot);
    HARNESS_CHECK_EQ(v.seqs(), c.seqs, c.snapshot);
    HARNESS_CHECK_EQ(v.turns().size(), c.rows, c.snapshot);
    // Snapshots leave the version alone, whether they replace or merge: the one that carries
    // version 99 still ends at 7.
    HARNESS_CHECK_EQ(v.version(), 7, c.snapshot);
  }
}

// Each case merges into the view of a closed turn (1, 2), the open turn and a closed turn
// (3, 4), and lists the rows held afterwards.
HARNESS_TEST(merged_snapshots_match_rows_and_append_the_rest) {
  struct Case {
    std::string_view name;
    std::string_view incoming;  // the snapshot's turns array
    std::string_view merged;    // the rows held afterwards
  };
  // The held open turn goes first, leaving input_seq 1 and 3. In the second case 0 matches nothing
  // and is appended, 1 replaces its row in place and 9 is appended, giving 1, 3, 0, 9. Incoming
  // rows can also match each other, so the second 8 overwrites the first. In the last case the
  // entry's seq 1 equals a held input_seq, but the null-input row is still added as a new one.
  const Case cases[] = {
      {"a matched row keeps its position and takes the snapshot's content",
       R"([{"input_seq":3,"new":true}])",
       R"([{"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},
           {"input_seq":3,"new":true}])"},
      {"new rows follow the held rows, even those the snapshot puts first",
       R"([{"input_seq":0},{"input_seq":1,"new":true},{"input_seq":9}])",
       R"([{"input_seq":1,"new":true},
           {"input":"b","input_seq":3,"entries":[{"Agent":{"text":"t","seq":4}}]},
           {"input_seq":0},{"input_seq":9}])"},
      {"two incoming rows with one input_seq collapse into the second",
       R"([{"input_seq":8,"n":1},{"input_seq":8,"n":2}])",
       R"([{"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},
           {"input":"b","input_seq":3,"entries":[{"Agent":{"text":"t","seq":4}}]},
           {"input_seq":8,"n":2}])"},
      {"rows without any sequence number are always appended",
       R"([{"input":"open"},{"input":"open"},7])",
       R"([{"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},
           {"input":"b","input_seq":3,"entries":[{"Agent":{"text":"t","seq":4}}]},
           {"input":"open"},{"input":"open"},7])"},
      {"a null-input row never matches a row by its input_seq",
       R"([{"input":null,"entries":[{"Agent":{"seq":1}}]}])",
       R"([{"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},
           {"input":"b","input_seq":3,"entries":[{"Agent":{"text":"t","seq":4}}]},
           {"input":null,"entries":[{"Agent":{"seq":1}}]}])"},
  };
  for (const Case& c : cases) {
    DigestView v = view_after_delta(closed_open_closed_delta);
    // The flag is left out, which on a view with rows means a merge.
    const std::string snapshot = std::string(R"({"turns":)") + std::string(c.incoming) + "}";
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(snapshot)), SnapshotOutcome::Merged, c.name);
    // The held rows are wrapped into one JSON array, so a single comparison covers their order,
    // number and content.
    HARNESS_CHECK_EQ(Json(rows_of(v)), Json::parse(c.merged), c.name);
  }
}

// A turn with null input has no input_seq to be matched by, so it is recognised by the number in
// its entries. The old and new forms share seq 3, although a Context entry stands before it in the
// old form only.
HARNESS_TEST(a_repeated_null_input_turn_is_held_once_at_its_old_place_with_new_content) {
  DigestView v;
  // The view is empty, so this first snapshot replaces and all four rows are held, the open turn
  // last.
  HARNESS_CHECK_OK(v.apply_snapshot(
      R"({"turns":[{"input":"a","input_seq":1,"entries":[{"Agent":{"text":"t","seq":2}}]},)"
      R"({"input":null,"entries":[{"Context":{"kind":"file","body":"x"}},{"Agent":{"text":"old","seq":3}}]},)"
      R"({"input":"b","input_seq":4,"entries":[]},)"
      R"({"input":"open","entries":[{"Agent":{"text":"t"}}],"partial":true}]})"));
  const Json repeated = Json::parse(
      R"({"input":null,"entries":[{"Agent":{"text":"new","seq":3}},{"Agent":{"seq":9}}]})");
  // Holds the changed turn and a new copy of the open turn, but not the closed turns 1 and 4,
  // which must survive by being left alone.
  const Json resync = Json::object(
      {{"turns", Json::array({repeated, Json::parse(R"({"input":"open","partial":true})")})}});
  // Each round drops the held open turn (4 rows to 3), overwrites row 1 and appends the incoming
  // open turn (back to 4). From round 2 on the held row already has the new content, so repeating
  // the snapshot must neither add rows nor move them.
  for (int round = 1; round <= 3; ++round) {
    const std::string name = "round " + std::to_string(round);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(resync.dump())), SnapshotOutcome::Merged,
                     name);
    HARNESS_CHECK_EQ(v.turns().size(), 4, name);
    HARNESS_CHECK_EQ(v.turns()[1].json(), repeated, name);
    // The order follows the rows, so the 9 from row 1 stands before the 4 from the row after it.
    HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{1, 2, 3, 9, 4}), name);
  }
}

// The cursor is the highest usable number in the view, not the last: 10, 3, 5 gives 10. An entry
// can supply it too, as 40 does over an input_seq of 1. Numbers of the wrong type count for
// neither result, and a view with none has no cursor.
HARNESS_TEST(cursor_and_seqs_read_every_usable_sequence_number) {
  struct Case {
    std::string_view turns;
    std::optional<Seq> cursor;
    std::vector<Seq> seqs;
  };
  const Case cases[] = {
      {R"([])", std::nullopt, {}},
      {R"([{"input":"open","entries":[{"Agent":{"text":"t"}}],"partial":true}])", std::nullopt, {}},
      {R"([{"input_seq":10,"entries":[{"Agent":{"seq":3}}]},{"input_seq":5}])", 10, {10, 3, 5}},
      {R"([{"input_seq":1,"entries":[{"Boundary":{"kind":"clear"}},{"ToolSprint":{"calls":2,"seq":40}}]}])",
       40,
       {1, 40}},
      {R"([{"input_seq":0}])", 0, {0}},
      {R"([{"input_seq":18446744073709551615},{"input_seq":2}])",
       18446744073709551615u,
       {18446744073709551615u, 2}},
      {R"([{"input_seq":3.0,"entries":[{"Agent":{"seq":-5}},{"Agent":{"seq":"9"}},{"Agent":{"seq":1e1}}]}])",
       std::nullopt,
       {}},
      {R"([{"input_seq":"3","entries":{"Agent":{"seq":4}}},[{"input_seq":8}],{"input":null,"entries":[{"Agent":{"seq":2}}]}])",
       2,
       {2}},
      {R"([{"input_seq":2,"entries":[{"Agent":{"seq":2}}]},{"input_seq":2}])", 2, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    DigestView v;
    // A snapshot into an empty view holds its rows exactly as listed. Two rows with input_seq 2
    // therefore both stay and seqs is 2, 2, 2, whereas a merge would collapse them into one.
    HARNESS_CHECK_OK(v.apply_snapshot(std::string(R"({"turns":)") + std::string(c.turns) + "}"));
    HARNESS_CHECK_EQ(v.cursor(), c.cursor, c.turns);
    HARNESS_CHECK_EQ(v.seqs(), c.seqs, c.turns);
  }
}

// A view that drifted (the open turn between closed ones), with two noted sends.
DigestView drifted_view_with_sends() {
  DigestView view;
  (void)view.apply_delta(closed_open_closed_delta);
  // Two sends are noted so that a copy or move has to keep their order as well as their presence.
  view.note_own_send("u-1");
  view.note_own_send("u-2");
  return view;
}

// What a view is made from decides what it holds: its rows, version, noted sends and drift
// answer come with a copy or a move, while its history (its marks) is its own; a moved-from
// view (which keeps its version) and one assigned from a view that never applied anything hold
// no rows, no sends and no drift, and work as any other.
HARNESS_TEST(copies_and_moves_of_a_view_hold_what_they_were_made_from) {
  // Gathers what can be observed of a view into one value with memberwise equality. The defaults
  // describe a view that never applied anything, so an expected state of {} means no rows, version
  // 0, no sends and no drift.
  struct State {
    std::size_t rows = 0;
    std::uint64_t version = 0;
    std::vector<std::string> sends;
    bool drifted = false;
    bool operator==(const State&) const = default;
  };
  const auto state_of = [](const DigestView& view) {
    return State{.rows = view.turns().size(),
                 .version = view.version(),
                 .sends = view.own_sends(),
                 .drifted = view.inconsistency().has_value()};
  };
  const State held{.rows = 3, .version = 7, .sends = {"u-1", "u-2"}, .drifted = true};
  // Checks the starting point first, since drifted_view_with_sends ignores the result of its
  // delta. Otherwise a broken fixture would look like a broken copy or move.
  HARNESS_CHECK(state_of(drifted_view_with_sends()) == held, "the fixture");

  struct Case {
    std::string_view name;
    // A plain function pointer, which only lambdas without captures convert to, so each case has
    // to build its own views.
    DigestView (*make)();
    State expected;
  };
  // The version separates the two kinds of emptied view: one that was moved from keeps 7, while
  // one assigned from a new view takes over that view's 0.
  const std::array<Case, 6> cases{{
      {"a copy",
       [] {
         const DigestView original = drifted_view_with_sends();
         return DigestView(original);
       },
       held},
      {"moved",
       [] {
         DigestView view = drifted_view_with_sends();
         // The explicit move forces a real move construction; returning the local view directly
         // could be elided and test nothing.
         DigestView moved(std::move(view));
         return moved;
       },
       held},
      {"moved from",
       [] {
         DigestView view = drifted_view_with_sends();
         const DigestView moved(std::move(view));
         return view;  // NOLINT(bugprone-use-after-move): the moved-from view is the case
       },
       {.rows = 0, .version = 7, .sends = {}, .drifted = false}},
      {"copy-assigned from a new view",
       [] {
         DigestView view = drifted_view_with_sends();
         const DigestView fresh;
         view = fresh;
         return view;
       },
       {}},
      {"move-assigned from a new view",
       [] {
         DigestView view = drifted_view_with_sends();
         // The temporary selects move assignment, where the named const view in the case above
         // selects copy assignment.
         view = DigestView();
         return view;
       },
       {}},
      {"a new view copy-assigned",
       [] {
         const DigestView original = drifted_view_with_sends();
         DigestView view;
         view = original;
         return view;
       },
       held},
  }};
  for (const Case& c : cases) {
    DigestView view = c.make();
    HARNESS_CHECK(state_of(view) == c.expected, c.name);
    // Whatever it was made from, it works as a view: it notes, applies and marks.
    view.note_own_send("u-3");
    HARNESS_CHECK(view.is_noted("u-3"), c.name);
    // Taken before the delta, because first_row_changed_since reports changes relative to an
    // earlier mark.
    const DigestView::Mark before = view.mark();
    // Holds for each way of making a view, the moved-from one included: its marks must carry a
    // lineage that is not 0.
    HARNESS_CHECK(before.lineage != 0, c.name);
    // This delta has from 0, so it fits whether the view holds three rows or none; a higher from
    // would be a gap for the emptied views.
    HARNESS_CHECK_OK(view.apply_delta(three_closed_turns_delta));
    // The drift came from an open turn between closed ones. The new rows are three closed turns
    // numbered 1 to 6, so the answer must be recomputed and not carried over.
    HARNESS_CHECK(!view.inconsistency(), c.name);
    // From 0 replaces everything, so the first changed row is row 0, also for a view that had no
    // rows before.
    HARNESS_CHECK(view.first_row_changed_since(before) == std::optional<std::size_t>(0), c.name);
  }
  // A copy's history is its own: a mark of the original says nothing about the copy.
  DigestView original = drifted_view_with_sends();
  // Marked before the copy is made, so the copy starts from exactly the marked state and could
  // only be told apart by its history.
  const DigestView::Mark mark = original.mark();
  DigestView copy = original;
  HARNESS_CHECK_OK(original.apply_delta(three_closed_turns_delta));
  // Both views apply the same delta and end with equal rows and versions. Different answers to the
  // same mark can then only come from their separate histories.
  HARNESS_CHECK_OK(copy.apply_delta(three_closed_turns_delta));
  HARNESS_CHECK(!copy.first_row_changed_since(mark), "a copy does not read the original's marks");
  HARNESS_CHECK(original.first_row_changed_since(mark) == std::optional<std::size_t>(0),
                "the original reads its own");
}

}  // namespace link_client::digest::view_tests

namespace {

namespace tests = link_client::digest::view_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_delta_moves_its_rows_into_the_view_as_received_test,
    &tests::a_new_view_is_empty_test,
    &tests::a_repeated_null_input_turn_is_held_once_at_its_old_place_with_new_content_test,
    &tests::a_snapshot_replaces_an_empty_view_whatever_its_flag_test,
    &tests::a_view_accepts_deltas_again_after_a_gap_test,
    &tests::copies_and_moves_of_a_view_hold_what_they_were_made_from_test,
    &tests::cursor_and_seqs_read_every_usable_sequence_number_test,
    &tests::deltas_apply_by_from_alone_test,
    &tests::malformed_documents_are_refused_and_change_nothing_test,
    &tests::merged_snapshots_match_rows_and_append_the_rest_test,
    &tests::snapshots_on_a_full_view_replace_only_when_flagged_true_test,
};
// Main passes only this array to the harness, so a new test needs an entry above, placed in name
// order.
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
