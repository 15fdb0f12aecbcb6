// Unit tests of change lists: replayed in order on a copy of the rows before an apply, they
// give the rows after it, and they never report a row whose text did not change.
#define HARNESS_MODULE "link_client::digest::change_list_tests"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/change_replay.hpp"
#include "test_support/generated_rows.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::change_list_tests {

namespace {

using test_support::delta;
using test_support::snapshot;

using Kind = RowChange::Kind;
using test_support::closed_turn;
using test_support::null_input_turn;
using test_support::open_turn;

}  // namespace

// Each case starts from a view holding closed turns 1, 3 and 5 and the open turn, applies one
// document and lists the changes it must report.
HARNESS_TEST(each_kind_of_apply_reports_its_changes) {
  const std::vector<Json> held{closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}),
                               open_turn("open")};
  struct Case {
    std::string_view name;
    bool is_delta;
    std::string text;
    RowChanges expected;
  };
  const Case cases[] = {
      {"an idle resync reports nothing", false, snapshot(held), {}},
      {"the open turn growing is one changed row",
       true,
       delta(2, 3, {open_turn("opening")}),
       {{Kind::Changed, 3, 1}}},
      {"a delta that sends unchanged rows again reports only the one that differs",
       true,
       delta(2, 1, {closed_turn(3, {4}), closed_turn(5, {6}), open_turn("more")}),
       {{Kind::Changed, 3, 1}}},
      {"the open turn closing, a new one opening",
       true,
       delta(2, 3, {closed_turn(7, {8}), open_turn("next")}),
       {{Kind::Changed, 3, 1}, {Kind::Inserted, 4, 1}}},
      {"a delta that only truncates", true, delta(2, 1, {}), {{Kind::Removed, 1, 3}}},
      {"a delta that sends the same rows from the start", true, delta(2, 0, held), {}},
      {"a merge that changes a held row and appends",
       false,
       snapshot({closed_turn(3, {4, 9}), closed_turn(7, {8})}),
       {{Kind::Changed, 1, 1}, {Kind::Changed, 3, 1}}},
      {"a merge that drops the open turn",
       false,
       snapshot({closed_turn(1, {2})}),
       {{Kind::Removed, 3, 1}}},
      {"a merge that appends after the open turn is gone",
       false,
       snapshot({closed_turn(7, {}), closed_turn(9, {}), open_turn("open")}),
       {{Kind::Changed, 3, 1}, {Kind::Inserted, 4, 2}}},
      {"a flagged snapshot resets",
       false,
       snapshot({closed_turn(50, {})}, true),
       {{Kind::Reset, 0, 1}}},
      {"a gap reports nothing", true, delta(2, 9, {closed_turn(9, {})}), {}},
      {"an error reports nothing", true, "{", {}},
  };
  for (const Case& c : cases) {
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(held)));
    std::vector<std::string> shown = test_support::texts_of(v);
    RowChanges changes{{Kind::Reset, 0, 99}};  // left by an earlier call: cleared first
    const bool applied = c.is_delta ? v.apply_delta(c.text, changes).has_value()
                                    : v.apply_snapshot(c.text, changes).has_value();
    HARNESS_CHECK_EQ(changes.size(), c.expected.size(), c.name);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      HARNESS_CHECK(changes[i] == c.expected[i],
                    std::string(c.name) + ": change " + std::to_string(i) + " differs");
    }
    if (applied) HARNESS_CHECK_EQ(test_support::replay(changes, shown, v), std::nullopt, c.name);
  }
}

HARNESS_TEST(a_replace_of_an_empty_view_is_one_reset) {
  DigestView v;
  RowChanges changes;
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(snapshot({closed_turn(1, {})}), changes)),
                   SnapshotOutcome::Replaced);
  HARNESS_CHECK((changes == RowChanges{{Kind::Reset, 0, 1}}));
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(snapshot({}, true), changes)),
                   SnapshotOutcome::Replaced);
  HARNESS_CHECK((changes == RowChanges{{Kind::Reset, 0, 0}}));
}

// A long run of generated documents (deltas from any position, snapshots flagged or not,
// rows sent again unchanged or changed): after each, the change list replayed on the rows
// shown before gives the rows held, and never names a row whose text stayed the same.
HARNESS_TEST(change_lists_replay_to_the_rows_held_on_generated_sequences) {
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    test_support::RowGenerator generate(seed);
    DigestView v;
    DigestView plain;  // the same documents through the overloads without a change list
    std::vector<std::string> shown;
    for (int step = 1; step <= 12; ++step) {
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      std::vector<Json> held;
      for (const Row& row : v.turns()) held.push_back(row.json());
      const std::vector<Json> rows = generate.rows(held);
      RowChanges changes;
      bool changed = false;
      std::string text;
      const std::uint64_t choice = generate.below(4);
      if (choice < 2) {
        const std::size_t from = generate.below(v.turns().size() + 2);
        text = delta(static_cast<std::uint64_t>(step), from, rows);
        const DeltaOutcome outcome = HARNESS_CHECK_OK(v.apply_delta(text, changes));
        HARNESS_CHECK_EQ(HARNESS_CHECK_OK(plain.apply_delta(text)), outcome, where);
        changed = outcome == DeltaOutcome::Applied;
      } else {
        text = snapshot(rows, choice == 3 && generate.below(4) == 0);
        const SnapshotOutcome outcome = HARNESS_CHECK_OK(v.apply_snapshot(text, changes));
        HARNESS_CHECK_EQ(HARNESS_CHECK_OK(plain.apply_snapshot(text)), outcome, where);
        changed = true;
      }
      if (!changed) HARNESS_CHECK(changes.empty(), where + ": a gap reported changes");
      HARNESS_CHECK_EQ(test_support::replay(changes, shown, v), std::nullopt, where + ": " + text);
      HARNESS_CHECK(test_support::texts_of(plain) == shown, where + ": the overloads disagree");
    }
  }
}

}  // namespace link_client::digest::change_list_tests

namespace {

namespace tests = link_client::digest::change_list_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_replace_of_an_empty_view_is_one_reset_test,
    &tests::change_lists_replay_to_the_rows_held_on_generated_sequences_test,
    &tests::each_kind_of_apply_reports_its_changes_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
