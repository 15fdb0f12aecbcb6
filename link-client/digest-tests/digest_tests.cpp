// digest::tests: the eight scenarios that drive a DigestView with deltas, snapshots and echoes
// built in memory from the row builders of test_support.
//
// Every document goes to the view as compact JSON text and must be accepted; the observed
// value is on the left of each equality check, the expected value on the right.
#define HARNESS_MODULE "digest::tests"

#include "digest_tests.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::tests {

// The fixtures: closed_turn(n, seqs), open_turn(tag), null_input_turn(n).
using test_support::closed_turn;
using test_support::null_input_turn;
using test_support::open_turn;

// A delta's from is the number of leading rows to keep; everything held after them is replaced by
// the delta's rows. The second delta relies on this to get rid of the first one's open turn.
HARNESS_TEST(deltas_truncate_to_from_and_append) {
  DigestView v;
  const Json first =
      Json::object({{"version", 1},
                    {"from", 0},
                    {"turns", Json::array({closed_turn(1, {2}), open_turn("open")})}});
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(first.dump())), DeltaOutcome::Applied);
  HARNESS_CHECK_EQ(v.turns().size(), 2);
  HARNESS_CHECK_EQ(v.version(), 1);
  const Json second =
      Json::object({{"version", 2},
                    {"from", 1},
                    {"turns", Json::array({closed_turn(3, {4}), open_turn("next")})}});
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(second.dump())), DeltaOutcome::Applied);
  // from 1 keeps only closed_turn(1), so the old open turn goes and two rows arrive: 1 + 2 = 3.
  // Had it been kept there would be four.
  HARNESS_CHECK_EQ(v.turns().size(), 3);
  HARNESS_CHECK_EQ(v.version(), 2);
  // The open turn adds nothing to this list, so the four numbers come from the two closed turns
  // alone.
  HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{1, 2, 3, 4}));
}

HARNESS_TEST(gap_delta_demands_resync_and_leaves_view_alone) {
  DigestView v;
  const Json first =
      Json::object({{"version", 1}, {"from", 0}, {"turns", Json::array({closed_turn(1, {2})})}});
  HARNESS_CHECK_OK(v.apply_delta(first.dump()));
  // One row is held, so from 3 would leave positions 1 and 2 unfilled. The view must refuse the
  // delta instead of appending its row at the wrong place.
  const Json gap =
      Json::object({{"version", 5}, {"from", 3}, {"turns", Json::array({closed_turn(9, {10})})}});
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(gap.dump())), DeltaOutcome::GapResync);
  HARNESS_CHECK_EQ(v.turns().size(), 1);
  // Still 1, not the refused delta's 5: taking the version without the rows would hide the loss.
  HARNESS_CHECK_EQ(v.version(), 1);
  HARNESS_CHECK_EQ(v.cursor(), std::optional<Seq>(2));
}

HARNESS_TEST(cursor_is_max_seq_ignoring_seqless_rows) {
  DigestView v;
  // An empty view has an absent cursor, not 0, because 0 is itself a valid sequence number.
  HARNESS_CHECK_EQ(v.cursor(), std::optional<Seq>());
  // The row mixes numbered parts (input 3, Agent 4, ToolSprint 6) with a Boundary and a Context
  // that have no seq. Those two must be skipped without an error and without counting as 0, and
  // the hole at 5 is no obstacle.
  const Json row = Json::object(
      {{"input", "i"},
       {"input_seq", 3},
       {"entries",
        Json::array({
            Json::object({{"Agent", Json::object({{"text", "a"}, {"seq", 4}})}}),
            Json::object({{"Boundary", Json::object({{"kind", "clear"}})}}),
            Json::object(
                {{"Context", Json::object({{"kind", "drovan_message"},
                                           {"body", R"(<EVENT type="msg" from="a">x</EVENT>)"}})}}),
            Json::object({{"ToolSprint", Json::object({{"calls", 2}, {"seq", 6}})}}),
        })}});
  const Json snapshot = Json::object({{"turns", Json::array({row, open_turn("open")})}});
  HARNESS_CHECK_OK(v.apply_snapshot(snapshot.dump()));
  HARNESS_CHECK_EQ(v.cursor(), std::optional<Seq>(6));
  HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{3, 4, 6}));
}

HARNESS_TEST(predated_cursor_snapshot_replaces_view) {
  DigestView v;
  const Json first = Json::object({{"turns", Json::array({closed_turn(1, {2})})}});
  HARNESS_CHECK_OK(v.apply_snapshot(first.dump()));
  // Keys 1 and 50 differ, so without the flag this snapshot would be merged and the view would
  // hold three rows with 1, 2, 50, 51. The flag makes it drop the held row as well.
  const Json flagged =
      Json::object({{"after_predates_window", true},
                    {"turns", Json::array({closed_turn(50, {51}), open_turn("open")})}});
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(flagged.dump())), SnapshotOutcome::Replaced);
  HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{50, 51}));
  HARNESS_CHECK_EQ(v.turns().size(), 2);
}

HARNESS_TEST(resync_overlap_never_duplicates_rows) {
  DigestView v;
  const Json first =
      Json::object({{"turns", Json::array({closed_turn(1, {2}), open_turn("open")})}});
  HARNESS_CHECK_OK(v.apply_snapshot(first.dump()));
  HARNESS_CHECK_EQ(v.cursor(), std::optional<Seq>(2));
  // Neither key 3 nor key 5 is held, so both rows are appended after closed_turn(1). The held open
  // turn has no key to match and is dropped first, which gives 1 + 2 = 3 rows.
  const Json resync =
      Json::object({{"turns", Json::array({closed_turn(3, {4}), closed_turn(5, {6})})}});
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(resync.dump())), SnapshotOutcome::Merged);
  const std::vector<Seq> seqs = v.seqs();
  HARNESS_CHECK_EQ(seqs, (std::vector<Seq>{1, 2, 3, 4, 5, 6}));
  const std::set<Seq> distinct(seqs.begin(), seqs.end());
  HARNESS_CHECK_EQ(distinct.size(), seqs.size(), "duplicate seq = duplicate row");
  HARNESS_CHECK_EQ(v.turns().size(), 3);
}

HARNESS_TEST(idle_belt_resync_never_accumulates_the_open_turn) {
  DigestView v;
  const Json first =
      Json::object({{"turns", Json::array({closed_turn(1, {2}), open_turn("open")})}});
  HARNESS_CHECK_OK(v.apply_snapshot(first.dump()));
  const Json idle =
      Json::object({{"turns", Json::array({closed_turn(1, {2}), open_turn("open")})}});
  // In each round the held open turn is dropped, closed_turn(1) is overwritten in place through
  // its key, and the incoming open turn is appended, so the count stays at 2. Without the drop it
  // would grow to 3, 4 and 5.
  for (int round = 0; round < 3; ++round) {
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(idle.dump())), SnapshotOutcome::Merged);
    HARNESS_CHECK_EQ(v.turns().size(), 2, "open turn must never accumulate");
  }
  // This snapshot brings no open turn, so the held one must vanish with nothing in its place,
  // while closed_turn(1) stays although the snapshot does not repeat it.
  const Json final_snapshot = Json::object({{"turns", Json::array({closed_turn(3, {4})})}});
  HARNESS_CHECK_OK(v.apply_snapshot(final_snapshot.dump()));
  HARNESS_CHECK_EQ(v.turns().size(), 2);
  HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{1, 2, 3, 4}));
  HARNESS_CHECK(
      std::ranges::all_of(v.turns(), [](const Row& t) { return input_seq(t).has_value(); }));
}

// A closed turn with a null input has no input_seq, yet its sequence number 3 still gives it a key
// of kind FirstSeq. A merge that dropped every row lacking an input_seq would take it for an open
// turn and lose it.
HARNESS_TEST(null_input_closed_turn_survives_resync) {
  DigestView v;
  const Json first = Json::object(
      {{"turns", Json::array({closed_turn(1, {2}), null_input_turn(3), open_turn("open")})}});
  HARNESS_CHECK_OK(v.apply_snapshot(first.dump()));
  HARNESS_CHECK_EQ(v.turns().size(), 3);
  HARNESS_CHECK_EQ(v.cursor(), std::optional<Seq>(3));
  const Json resync = Json::object({{"turns", Json::array({open_turn("open")})}});
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(resync.dump())), SnapshotOutcome::Merged);
  // seqs() returns a new vector on each call, so the result is kept: find and end() must refer to
  // the same one.
  const std::vector<Seq> seqs = v.seqs();
  HARNESS_CHECK(std::ranges::find(seqs, Seq{3}) != seqs.end(),
                "null-input closed turn (seq 3) dropped on resync");
  HARNESS_CHECK_EQ(v.seqs(), (std::vector<Seq>{1, 2, 3}));
  HARNESS_CHECK_EQ(v.turns().size(), 3);
}

HARNESS_TEST(own_send_echo_collapses_by_msg_id) {
  DigestView v;
  v.note_own_send("u-1");
  // The json attribute is escaped for markup, so its &quot; sequences must be turned back into
  // quotes before it can be read as JSON and its msg-id found.
  const Json echo = Json::object(
      {{"Context",
        Json::object(
            {{"kind", "drovan_message"},
             {"body",
              R"(<EVENT type="user-msg" from="mobile-gw" json="{&quot;origin&quot;:&quot;voice&quot;,&quot;msg-id&quot;:&quot;u-1&quot;}">hello</EVENT>)"}})}});
  // This lookup does not consult the view and would return an id for a message that was never
  // noted; is_own_echo adds the comparison with the noted sends.
  HARNESS_CHECK_EQ(own_echo_msg_id(echo), std::optional<std::string_view>("u-1"));
  HARNESS_CHECK(v.is_own_echo(&echo));
  // A well-formed echo whose id u-2 was never noted, so the shape of the entry alone must not be
  // enough.
  const Json other = Json::object(
      {{"Context",
        Json::object(
            {{"kind", "drovan_message"},
             {"body",
              R"(<EVENT type="user-msg" from="other" json="{&quot;msg-id&quot;:&quot;u-2&quot;}">hi</EVENT>)"}})}});
  HARNESS_CHECK(!v.is_own_echo(&other));
  // The same text as the echo, but in an Agent entry: matching goes by msg-id, never by the words
  // of the message.
  HARNESS_CHECK(
      !v.is_own_echo(Json::object({{"Agent", Json::object({{"text", "hello"}, {"seq", 9}})}})));
  HARNESS_CHECK(
      !v.is_own_echo(Json::object({{"Context", Json::object({{"kind", "file"}, {"body", "x"}})}})));
}

namespace {

// Sorted by name.
constexpr std::array registry{
    &cursor_is_max_seq_ignoring_seqless_rows_test,
    &deltas_truncate_to_from_and_append_test,
    &gap_delta_demands_resync_and_leaves_view_alone_test,
    &idle_belt_resync_never_accumulates_the_open_turn_test,
    &null_input_closed_turn_survives_resync_test,
    &own_send_echo_collapses_by_msg_id_test,
    &predated_cursor_snapshot_replaces_view_test,
    &resync_overlap_never_duplicates_rows_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run. The test
// program runs what this returns, so a new scenario also needs its descriptor in the registry, at
// its place by name.
std::span<const harness::TestDescriptor* const> scenarios() { return registry; }

}  // namespace link_client::digest::tests
