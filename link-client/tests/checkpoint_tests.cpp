// Unit tests of DigestView::Checkpoint: every kind of change taken back whole (rows by their
// identities, version, noted sends in their order, drift), nested checkpoints, and a
// checkpoint whose view was moved or assigned.
#define HARNESS_MODULE "link_client::digest::checkpoint_tests"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::checkpoint_tests {

namespace {

using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::null_input_turn;
using test_support::open_turn;
using test_support::snapshot;

// Everything a caller sees of a view, and which rows it holds (by identity).
struct State {
  std::vector<std::string> rows;
  // Stricter than the texts alone: a roll back that put equal text back under new identities would
  // fail the comparison.
  std::vector<std::uint64_t> identities;
  std::uint64_t version = 0;
  std::optional<Seq> cursor;
  // In noting order, so taking back the forgetting of "u-1" must put it between "u-0" and "u-2"
  // again, not at the end.
  std::vector<std::string> noted;
  std::vector<std::string> pending;
  // Covers drift: sending turn 1 again at row 1 gives rows 0 and 1 the same key, and a roll back
  // must clear that answer too.
  std::optional<std::string> inconsistency;

  // Compares member by member, so a field added here is checked by the whole-state comparisons
  // once state_of fills it.
  friend bool operator==(const State&, const State&) = default;
};

// Copies what it reads, row texts included, so a State taken before a change still holds the old
// values afterwards.
State state_of(const DigestView& view) {
  State state;
  for (const Row& row : view.turns()) {
    state.rows.emplace_back(row.text());
    state.identities.push_back(row.identity());
  }
  state.version = view.version();
  state.cursor = view.cursor();
  state.noted = view.own_sends();
  state.pending = view.pending_sends();
  state.inconsistency = view.inconsistency();
  return state;
}

// Closed turns, a turn with a null input, one with the echo of "u-1", the open turn; three
// sends noted.
DigestView full_view() {
  DigestView view;
  Json echoed = closed_turn(9, {10});
  echoed["entries"].push_back(echo_entry("u-1"));
  HARNESS_CHECK_OK(view.apply_snapshot(snapshot({closed_turn(1, {2}), closed_turn(3, {4, 5}),
                                                 null_input_turn(6), echoed, open_turn("open")})));
  // Starts at row 5 of a view with five rows, so it drops and adds nothing and only brings the
  // version to 4. That gives a roll back a version other than zero to restore.
  HARNESS_CHECK_OK(view.apply_delta(delta(4, 5, {})));
  // The echo of "u-1" is already held in row 3, so all three are noted but only "u-0" and "u-2"
  // are pending.
  for (const char* msg_id : {"u-0", "u-1", "u-2"}) view.note_own_send(msg_id);
  return view;
}

struct Change {
  std::string_view name;
  // Run on several views, and twice on one of them, so it may rely only on what full_view() sets
  // up.
  std::function<void(DigestView&)> make;
};

std::vector<Change> changes() {
  return {
      {"a delta that truncates and appends",
       [](DigestView& v) {
         // Keeps rows 0 and 1 and drops the other three, the echo among them, so "u-1" becomes
         // pending as well.
         HARNESS_CHECK_OK(v.apply_delta(delta(7, 2, {closed_turn(11, {12}), open_turn("b")})));
       }},
      {"a delta that replaces a row and keeps one",
       [](DigestView& v) {
         // Row 3, the echoed turn, gives way to turn 13, while the open turn is sent again with
         // the text it already has.
         HARNESS_CHECK_OK(v.apply_delta(delta(7, 3, {closed_turn(13, {14}), open_turn("open")})));
       }},
      {"a delta that drops the echo and drifts",
       [](DigestView& v) { HARNESS_CHECK_OK(v.apply_delta(delta(7, 1, {closed_turn(1, {2})}))); }},
      {"a merged snapshot",
       [](DigestView& v) {
         // Rows are matched by key, not by position: turn 3 changes in place, turn 1 stays as it
         // is, the old open turn goes, and turn 20 and the new open turn are appended. Five rows
         // become six.
         HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(
                              snapshot({closed_turn(3, {4, 15}), closed_turn(1, {2}),
                                        closed_turn(20, {21}), open_turn("next")}))),
                          SnapshotOutcome::Merged);
       }},
      {"a flagged snapshot",
       [](DigestView& v) {
         HARNESS_CHECK_OK(v.apply_snapshot(snapshot({closed_turn(30, {31})}, true)));
       }},
      {"a repair", [](DigestView& v) { HARNESS_CHECK_OK(v.replace_with_snapshot(snapshot({}))); }},
      {"a send noted", [](DigestView& v) { v.note_own_send("u-3"); }},
      {"a send forgotten", [](DigestView& v) { HARNESS_CHECK(v.forget_own_send("u-1")); }},
      {"one of each",
       [](DigestView& v) {
         // The steps build on each other: this leaves turns 1, 3 and 11, the merge below changes
         // turn 11 and appends an open turn, and the flagged snapshot then replaces them all with
         // turn 40.
         HARNESS_CHECK_OK(v.apply_delta(delta(7, 2, {closed_turn(11, {12})})));
         v.note_own_send("u-3");
         HARNESS_CHECK(v.forget_own_send("u-0"));
         HARNESS_CHECK_OK(v.apply_snapshot(snapshot({closed_turn(11, {12, 16}), open_turn("c")})));
         HARNESS_CHECK_OK(v.apply_snapshot(snapshot({closed_turn(40, {41})}, true)));
         // Noted and forgotten under the same checkpoint, so the two must be taken back in reverse
         // order to end with "u-0", "u-1" and "u-2".
         HARNESS_CHECK(v.forget_own_send("u-3"));
       }},
  };
}

}  // namespace

HARNESS_TEST(a_roll_back_takes_every_kind_of_change_back_whole) {
  for (const Change& c : changes()) {
    const std::string name(c.name);
    DigestView undisturbed = full_view();
    c.make(undisturbed);
    // What the change gives on a view without a checkpoint, to compare with the change made again
    // after a roll back.
    const State changed = state_of(undisturbed);

    DigestView view = full_view();
    const State before = state_of(view);
    // A change that did nothing would pass the roll back checks without testing them. The noted
    // sends count too, since noting or forgetting a send leaves the rows alone.
    HARNESS_CHECK(changed.rows != before.rows || changed.noted != before.noted, name);
    DigestView::Checkpoint checkpoint = view.checkpoint();
    c.make(view);
    checkpoint.roll_back();
    HARNESS_CHECK(state_of(view) == before, name + ": not as before");
    // The checkpoint still holds: the change made again is taken back again.
    c.make(view);
    // Only the texts are compared, because `changed` comes from a different view, built
    // separately.
    HARNESS_CHECK_EQ(state_of(view).rows, changed.rows, name + ": made again");
    checkpoint.roll_back();
    HARNESS_CHECK(state_of(view) == before, name + ": not as before the second time");
  }
}

HARNESS_TEST(a_checkpoint_let_go_keeps_the_changes) {
  for (const Change& c : changes()) {
    DigestView view = full_view();
    {
      // Let go at the end of the block without a roll back, which must leave the change in place.
      const DigestView::Checkpoint checkpoint = view.checkpoint();
      c.make(view);
    }
    const State kept = state_of(view);
    // A later checkpoint takes back only what came after it.
    DigestView::Checkpoint later = view.checkpoint();
    // Nothing has changed since `later` was taken, so this must do nothing. The undo log is reused
    // from one checkpoint to the next, and records left over from the first would show up here.
    later.roll_back();
    HARNESS_CHECK(state_of(view) == kept, std::string(c.name));
  }
}

HARNESS_TEST(an_inner_checkpoint_takes_back_only_what_came_after_it) {
  DigestView view = full_view();
  const State before = state_of(view);
  DigestView::Checkpoint outer = view.checkpoint();
  HARNESS_CHECK_OK(view.apply_delta(delta(7, 2, {closed_turn(11, {12}), open_turn("b")})));
  view.note_own_send("u-3");
  const State middle = state_of(view);
  {
    // The block lets the inner checkpoint go before the outer one rolls back.
    DigestView::Checkpoint inner = view.checkpoint();
    HARNESS_CHECK_OK(view.apply_snapshot(snapshot({closed_turn(11, {12, 13}), open_turn("c")})));
    HARNESS_CHECK(view.forget_own_send("u-1"));
    inner.roll_back();
    HARNESS_CHECK(state_of(view) == middle, "after the inner roll back");
    // Made after the inner roll back and never taken back by `inner`, so the outer checkpoint has
    // to undo it along with the changes made before `inner` was taken.
    HARNESS_CHECK_OK(view.apply_delta(delta(8, 3, {open_turn("d")})));
  }
  // The inner checkpoint let go: what came after it is the outer one's to take back.
  outer.roll_back();
  HARNESS_CHECK(state_of(view) == before, "after the outer roll back");
}

HARNESS_TEST(a_view_moved_or_assigned_leaves_its_checkpoint_nothing_to_take_back) {
  DigestView view = full_view();
  DigestView::Checkpoint checkpoint = view.checkpoint();
  HARNESS_CHECK_OK(view.apply_delta(delta(7, 2, {closed_turn(11, {12})})));
  const State changed = state_of(view);
  DigestView moved = std::move(view);
  // Recorded rather than assumed: the check below asks only that the roll back leaves the
  // moved-from view as the move left it.
  const State moved_from = state_of(view);
  // The move handed the state to `moved` and dropped its kept changes, so neither view may change
  // here.
  checkpoint.roll_back();
  HARNESS_CHECK(state_of(moved) == changed, "the moved view keeps the change");
  HARNESS_CHECK(state_of(view) == moved_from, "the moved-from view is left alone");

  DigestView assigned = full_view();
  DigestView::Checkpoint of_assigned = assigned.checkpoint();
  HARNESS_CHECK_OK(assigned.apply_delta(delta(7, 2, {})));
  // `assigned` already has state from its noted sends, so the copy assigns into it, and that drops
  // the record of the truncation above.
  assigned = moved;
  of_assigned.roll_back();
  // Expects turns 1, 3 and 11, as copied from `moved`; a surviving record of the truncation would
  // disturb them.
  HARNESS_CHECK_EQ(state_of(assigned).rows, changed.rows, "the assigned view stays as assigned");
}

}  // namespace link_client::digest::checkpoint_tests

namespace {

namespace tests = link_client::digest::checkpoint_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_checkpoint_let_go_keeps_the_changes_test,
    &tests::a_roll_back_takes_every_kind_of_change_back_whole_test,
    &tests::a_view_moved_or_assigned_leaves_its_checkpoint_nothing_to_take_back_test,
    &tests::an_inner_checkpoint_takes_back_only_what_came_after_it_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
