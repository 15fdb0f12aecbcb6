// Unit tests of the snapshot merge and of each row's index, on generated rows, against the
// plain quadratic reference merge and the reference reading of sequence numbers of
// test_support, which share no code with the library.
#define HARNESS_MODULE "link_client::digest::merge_tests"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/generated_rows.hpp"
#include "test_support/rows.hpp"
#include "test_support/rows_model.hpp"

namespace link_client::digest::merge_tests {

namespace {

using test_support::snapshot;

// The held rows' texts as one JSON array, to compare with the texts the rows were sent as.
std::string texts_of(const DigestView& v) {
  std::string text = "[";
  for (const Row& row : v.turns()) {
    if (text.size() > 1) text += ',';
    text += row.text();
  }
  return text + "]";
}

std::optional<RowKey> model_key(const Json& row) {
  if (const std::optional<Seq> own = test_support::model_input_seq(row)) {
    return RowKey{.kind = RowKey::Kind::InputSeq, .value = *own};
  }
  const std::vector<Seq> seqs = test_support::model_turn_seqs(row);
  if (seqs.empty()) return std::nullopt;
  return RowKey{.kind = RowKey::Kind::FirstSeq, .value = seqs.front()};
}

}  // namespace

// Each seed merges three generated snapshots in a row, so that rows left by one merge
// (duplicates, null-input rows, appended rows, rows sent again unchanged) meet the next.
HARNESS_TEST(merges_agree_with_the_reference_merge_on_generated_rows) {
  for (std::uint64_t seed = 1; seed <= 4000; ++seed) {
    test_support::RowGenerator generate(seed);
    std::vector<Json> expected = generate.rows();
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(expected, true)));
    for (int round = 1; round <= 3; ++round) {
      const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(round);
      const std::vector<Json> incoming = generate.rows(expected);
      const SnapshotOutcome outcome = HARNESS_CHECK_OK(v.apply_snapshot(snapshot(incoming, false)));
      if (outcome == SnapshotOutcome::Merged) {
        expected = test_support::model_merge(expected, incoming);
      } else {
        HARNESS_CHECK(expected.empty(), where + ": replaced a view that held rows");
        expected = incoming;
      }
      HARNESS_CHECK_EQ(texts_of(v), Json(expected).dump(), where);
    }
  }
}

// Keys in transcript order take a path of their own (the two lists walked side by side);
// each case leaves that order at another point, or never.
HARNESS_TEST(merges_agree_with_the_reference_merge_in_and_out_of_key_order) {
  using test_support::closed_turn;
  using test_support::null_input_turn;
  using test_support::open_turn;
  struct Case {
    std::string_view name;
    std::vector<Json> held;
    std::vector<Json> incoming;
  };
  const Case cases[] = {
      {"in order throughout",
       {closed_turn(1, {2}), closed_turn(3, {4}), open_turn("a")},
       {closed_turn(3, {4, 9}), null_input_turn(10), closed_turn(11, {}), open_turn("b")}},
      {"a new key, then the same key again",
       {closed_turn(1, {}), closed_turn(3, {}), closed_turn(5, {})},
       {closed_turn(4, {}), closed_turn(6, {}), closed_turn(4, {7})}},
      {"back to the first held key",
       {closed_turn(1, {}), closed_turn(3, {}), closed_turn(5, {})},
       {closed_turn(5, {8}), closed_turn(1, {9})}},
      {"a held key after a new one",
       {closed_turn(1, {}), closed_turn(3, {}), closed_turn(5, {})},
       {closed_turn(6, {}), closed_turn(3, {7})}},
      {"held rows out of order",
       {closed_turn(3, {}), closed_turn(1, {}), open_turn("a")},
       {closed_turn(1, {2}), closed_turn(3, {4})}},
      {"a held key twice",
       {closed_turn(1, {}), closed_turn(1, {2}), closed_turn(3, {})},
       {closed_turn(1, {5}), closed_turn(3, {6})}},
      {"an input_seq and a first seq of the same value",
       {closed_turn(2, {}), null_input_turn(2), closed_turn(4, {})},
       {null_input_turn(2, "again"), closed_turn(2, {3}), closed_turn(4, {})}},
  };
  for (const Case& c : cases) {
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(c.held, true)));
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_snapshot(snapshot(c.incoming, false))),
                     SnapshotOutcome::Merged, c.name);
    HARNESS_CHECK_EQ(texts_of(v), Json(test_support::model_merge(c.held, c.incoming)).dump(),
                     c.name);
  }
}

HARNESS_TEST(each_row_is_indexed_as_its_json_value_reads) {
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    test_support::RowGenerator generate(seed);
    const std::vector<Json> rows = generate.rows();
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(rows, true)));
    HARNESS_CHECK_EQ(v.turns().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = v.turns()[i];
      const std::string where = rows[i].dump();
      HARNESS_CHECK_EQ(row.text(), where);
      HARNESS_CHECK_EQ(row.json(), rows[i], where);
      HARNESS_CHECK_EQ(turn_seqs(row), test_support::model_turn_seqs(rows[i]), where);
      HARNESS_CHECK_EQ(input_seq(row), test_support::model_input_seq(rows[i]), where);
      const std::optional<RowKey> key = row.key();
      const std::optional<RowKey> expected = model_key(rows[i]);
      HARNESS_CHECK(key == expected, where + ": key");
    }
  }
}

}  // namespace link_client::digest::merge_tests

namespace {

namespace tests = link_client::digest::merge_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::each_row_is_indexed_as_its_json_value_reads_test,
    &tests::merges_agree_with_the_reference_merge_in_and_out_of_key_order_test,
    &tests::merges_agree_with_the_reference_merge_on_generated_rows_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
