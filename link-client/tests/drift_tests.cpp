// Unit tests of drift: a view that no longer matches the gateway's copy is flagged by
// inconsistency() right after the apply that caused it, and replace_with_snapshot repairs it
// without losing the sends the app noted.
#define HARNESS_MODULE "link_client::digest::drift_tests"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::drift_tests {

namespace {

using test_support::closed_turn;
using test_support::echo_entry;
using test_support::open_turn;

std::string snapshot(const std::vector<Json>& rows, bool flagged = false) {
  Json document = Json::object({{"turns", rows}});
  if (flagged) document["after_predates_window"] = true;
  return document.dump();
}

std::string delta(std::uint64_t version, std::size_t from, const std::vector<Json>& rows) {
  return Json::object({{"version", version}, {"from", from}, {"turns", rows}}).dump();
}

std::vector<std::string> texts(const DigestView& v) {
  std::vector<std::string> result;
  for (const Row& row : v.turns()) result.emplace_back(row.text());
  return result;
}

std::vector<std::string> texts(const std::vector<Json>& rows) {
  std::vector<std::string> result;
  for (const Json& row : rows) result.push_back(row.dump());
  return result;
}

// A closed turn n whose only entry is the echo of `msg_id` (seq n + 1).
Json echoed_turn(Seq n, std::string_view msg_id) {
  Json entry = echo_entry(msg_id);
  entry["Context"]["seq"] = n + 1;
  return Json::object({{"input", "hi"}, {"input_seq", n}, {"entries", Json::array({entry})}});
}

// A view of version 4: a turn echoing u-1, a closed turn and the open turn; u-1, u-2 and
// u-3 noted (u-1 echoed, the others pending).
DigestView view_with_sends() {
  DigestView v;
  HARNESS_CHECK_OK(
      v.apply_delta(delta(4, 0, {echoed_turn(1, "u-1"), closed_turn(3, {4}), open_turn("open")})));
  for (const char* id : {"u-1", "u-2", "u-3"}) v.note_own_send(id);
  return v;
}

}  // namespace

HARNESS_TEST(replace_with_snapshot_replaces_the_rows_and_keeps_sends_and_version) {
  struct Case {
    std::string_view name;
    std::string document;
    std::vector<Json> rows;  // the rows afterwards
    std::vector<std::string> pending;
  };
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
      RowChanges changes{{.kind = RowChange::Kind::Removed, .index = 9, .count = 9}};
      const SnapshotOutcome outcome =
          HARNESS_CHECK_OK(with_changes ? v.replace_with_snapshot(c.document, changes)
                                        : v.replace_with_snapshot(c.document));
      HARNESS_CHECK_EQ(outcome, SnapshotOutcome::Replaced, name);
      HARNESS_CHECK(texts(v) == texts(c.rows), name + ": rows differ");
      HARNESS_CHECK_EQ(v.version(), 4, name);
      HARNESS_CHECK_EQ(v.own_sends(), (std::vector<std::string>{"u-1", "u-2", "u-3"}), name);
      HARNESS_CHECK_EQ(v.pending_sends(), c.pending, name);
      if (with_changes) {
        HARNESS_CHECK(
            changes ==
                (RowChanges{{.kind = RowChange::Kind::Reset, .index = 0, .count = c.rows.size()}}),
            name + ": not one Reset");
      }
    }
  }
}

HARNESS_TEST(replace_with_snapshot_fails_as_apply_snapshot_does_and_changes_nothing) {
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
    DigestView reference = view_with_sends();
    const std::expected<SnapshotOutcome, std::string> expected = reference.apply_snapshot(document);
    HARNESS_CHECK(!expected.has_value(), name + ": apply_snapshot accepts it");

    RowChanges changes{{.kind = RowChange::Kind::Removed, .index = 9, .count = 9}};
    const std::expected<SnapshotOutcome, std::string> result =
        v.replace_with_snapshot(document, changes);
    HARNESS_CHECK(!result.has_value(), name + ": accepted");
    if (result.has_value() || expected.has_value()) continue;
    HARNESS_CHECK_EQ(result.error(), expected.error(), name);
    HARNESS_CHECK(changes.empty(), name + ": changes left behind");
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
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(delta(4, 2, {open_turn("third")}), changes)),
                   DeltaOutcome::Applied);
  HARNESS_CHECK_EQ(v.inconsistency(), std::optional<std::string>(
                                          "row 1 has no sequence number but is not the last row"));

  // The app asks for a snapshot and replaces its rows with it.
  const std::vector<Json> gateway{echoed_turn(1, "u-1"), echoed_turn(3, "u-2"), open_turn("third")};
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.replace_with_snapshot(snapshot(gateway), changes)),
                   SnapshotOutcome::Replaced);
  HARNESS_CHECK(changes == (RowChanges{{.kind = RowChange::Kind::Reset, .index = 0, .count = 3}}));
  HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt);
  HARNESS_CHECK(texts(v) == texts(gateway));
  HARNESS_CHECK_EQ(v.version(), 4);
  // Both echoes are this client's, and no send waits any more.
  HARNESS_CHECK(v.is_own_echo(v.turns()[0]));
  HARNESS_CHECK(v.is_own_echo(v.turns()[1]));
  HARNESS_CHECK(!v.is_own_echo(v.turns()[2]));
  HARNESS_CHECK(v.pending_sends().empty());
  HARNESS_CHECK_EQ(v.own_sends(), (std::vector<std::string>{"u-1", "u-2"}));

  // The deltas after the repair apply as before.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(delta(5, 2, {closed_turn(5, {6})}))),
                   DeltaOutcome::Applied);
  HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt);
}

}  // namespace link_client::digest::drift_tests

namespace {

namespace tests = link_client::digest::drift_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_lost_closing_delta_is_flagged_at_once_and_repaired_keeping_the_sends_test,
    &tests::replace_with_snapshot_fails_as_apply_snapshot_does_and_changes_nothing_test,
    &tests::replace_with_snapshot_replaces_the_rows_and_keeps_sends_and_version_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
