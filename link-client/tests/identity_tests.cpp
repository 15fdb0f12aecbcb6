// Tests of Row::identity across a replace: a row brought again with the same text keeps its
// identity, so that a copy of the rows kept elsewhere (the store) rewrites only the rows that
// changed.
#define HARNESS_MODULE "link_client::digest::identity_tests"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::identity_tests {

using test_support::closed_turn;
using test_support::open_turn;
using test_support::snapshot;

std::vector<std::uint64_t> identities(const DigestView& view) {
  std::vector<std::uint64_t> ids;
  for (const Row& row : view.turns()) ids.push_back(row.identity());
  return ids;
}

HARNESS_TEST(a_replace_keeps_the_identity_of_every_row_it_brings_again_unchanged) {
  const std::vector<Json> held{closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}),
                               open_turn("a")};
  struct Case {
    std::string_view name;
    std::vector<Json> rows;
    // For each row brought: the index of the held row whose identity it keeps, or -1.
    std::vector<int> kept;
  };
  const std::vector<Case> cases{
      {"the same rows", held, {0, 1, 2, 3}},
      {"one row changed in place",
       {closed_turn(1, {2}), closed_turn(3, {4, 40}), closed_turn(5, {6}), open_turn("a")},
       {0, -1, 2, 3}},
      {"the open turn grown",
       {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}), open_turn("ab")},
       {0, 1, 2, -1}},
      {"a row inserted in between",
       {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(9, {10}), closed_turn(5, {6}),
        open_turn("a")},
       {0, 1, -1, 2, 3}},
      {"a row removed in between",
       {closed_turn(1, {2}), closed_turn(5, {6}), open_turn("a")},
       {0, 2, 3}},
      {"rows added at the end",
       {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}), closed_turn(7, {8}),
        open_turn("b")},
       {0, 1, 2, -1, -1}},
      {"none of them", {closed_turn(11, {12})}, {-1}},
  };
  for (const Case& c : cases) {
    const std::string name(c.name);
    DigestView view;
    HARNESS_CHECK_OK(view.apply_snapshot(snapshot(held)));
    const std::vector<std::uint64_t> before = identities(view);
    HARNESS_CHECK_OK(view.replace_with_snapshot(snapshot(c.rows)));
    const std::vector<std::uint64_t> after = identities(view);
    HARNESS_CHECK_EQ(after.size(), c.kept.size(), name);
    for (std::size_t i = 0; i < after.size() && i < c.kept.size(); ++i) {
      const std::string where = name + ": row " + std::to_string(i);
      HARNESS_CHECK_EQ(std::string(view.turns()[i].text()), c.rows[i].dump(), where);
      if (c.kept[i] >= 0) {
        HARNESS_CHECK_EQ(after[i], before[static_cast<std::size_t>(c.kept[i])], where);
      } else {
        for (const std::uint64_t old : before) HARNESS_CHECK(after[i] != old, where + " is new");
      }
    }
  }
}

// The rows kept are the view's as before in every other way: the cursor, the sequence
// numbers and the consistency answer come from them as from rows built afresh.
HARNESS_TEST(rows_kept_by_a_replace_read_as_rows_built_afresh) {
  const std::vector<Json> rows{closed_turn(1, {2}), closed_turn(3, {4}), open_turn("a")};
  DigestView kept;
  HARNESS_CHECK_OK(kept.apply_snapshot(snapshot(rows)));
  HARNESS_CHECK_OK(kept.replace_with_snapshot(snapshot(rows)));
  DigestView fresh;
  HARNESS_CHECK_OK(fresh.replace_with_snapshot(snapshot(rows)));
  HARNESS_CHECK_EQ(kept.cursor(), fresh.cursor(), "the cursor");
  HARNESS_CHECK(kept.seqs() == fresh.seqs(), "the sequence numbers");
  HARNESS_CHECK_EQ(kept.inconsistency().has_value(), fresh.inconsistency().has_value(),
                   "the consistency answer");
}

// A copy of a row shares its text (no copy made): the copy's text, msg-ids, key and identity
// stay valid and the same after the view replaced or dropped the row it was copied from.
HARNESS_TEST(a_copy_of_a_row_shares_its_text_and_outlives_the_view) {
  Json echoing = closed_turn(1, {2});
  echoing["entries"].push_back(test_support::echo_entry("u-1"));
  const std::vector<Json> rows{echoing, closed_turn(3, {4}), open_turn("a")};
  std::vector<Row> copies;
  std::vector<std::string> texts;
  std::vector<std::uint64_t> ids;
  {
    DigestView view;
    HARNESS_CHECK_OK(view.apply_snapshot(snapshot(rows)));
    for (const Row& row : view.turns()) {
      copies.push_back(row);
      HARNESS_CHECK(copies.back().text().data() == row.text().data(), "shared, not copied");
      texts.emplace_back(row.text());
      ids.push_back(row.identity());
    }
    Row assigned = copies[1];
    assigned = copies[0];
    HARNESS_CHECK(assigned.text().data() == view.turns()[0].text().data(), "assigned: shared");
    // The rows replaced, then the view gone: the copies hold what they shared.
    HARNESS_CHECK_OK(view.replace_with_snapshot(snapshot({closed_turn(9, {10})})));
  }
  for (std::size_t i = 0; i < copies.size(); ++i) {
    HARNESS_CHECK_EQ(copies[i].text(), texts[i]);
    HARNESS_CHECK_EQ(copies[i].identity(), ids[i]);
  }
  HARNESS_CHECK_EQ(copies[0].echo_count(), std::size_t{1});
  HARNESS_CHECK_EQ(copies[0].echo_msg_id(0), std::string_view("u-1"));
  HARNESS_CHECK(copies[0].key().has_value() && copies[0].key()->value == 1);
  HARNESS_CHECK(!copies[2].key().has_value());
}

}  // namespace link_client::digest::identity_tests

namespace {
using namespace link_client::digest::identity_tests;
constexpr std::array registry{
    &a_copy_of_a_row_shares_its_text_and_outlives_the_view_test,
    &a_replace_keeps_the_identity_of_every_row_it_brings_again_unchanged_test,
    &rows_kept_by_a_replace_read_as_rows_built_afresh_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
