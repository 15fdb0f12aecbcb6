// Unit tests of the snapshot merge: the linear merge against a plain quadratic merge written
// straight from the rules in merge.hpp, on generated rows.
#define HARNESS_MODULE "link_client::digest::merge_tests"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "merge.hpp"
#include "seq_walk.hpp"

namespace link_client::digest::merge_tests {

namespace {

// The merge as merge.hpp states it, one linear scan of the held rows per incoming row.
std::vector<Json> reference_merge(std::vector<Json> held, const std::vector<Json>& incoming) {
  std::erase_if(held, [](const Json& row) { return turn_seqs(row).empty(); });
  for (const Json& row : incoming) {
    const std::optional<Seq> own = input_seq(row);
    const std::vector<Seq> seqs = turn_seqs(row);
    const auto matches = [&](const Json& candidate) {
      if (own) return input_seq(candidate) == own;
      if (seqs.empty() || input_seq(candidate)) return false;
      const std::vector<Seq> candidate_seqs = turn_seqs(candidate);
      return !candidate_seqs.empty() && candidate_seqs.front() == seqs.front();
    };
    const auto match = std::ranges::find_if(held, matches);
    if (match != held.end()) {
      *match = row;
    } else {
      held.push_back(row);
    }
  }
  return held;
}

// Small random rows whose sequence numbers collide often, in every shape the merge meets:
// closed, null-input, open, malformed numbers, non-array entries, non-object rows. Each
// row has a unique "id" so that the outcome shows which row went where.
class RowGenerator {
 public:
  explicit RowGenerator(std::uint64_t seed) : random_(seed) {}

  std::vector<Json> rows() {
    std::vector<Json> result(below(7));
    for (Json& row : result) row = make_row();
    return result;
  }

 private:
  std::uint64_t below(std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
  }

  Json unusable_number() {
    switch (below(3)) {
      case 0: return Json(2.0);
      case 1: return Json(-1);
      default: return Json("2");
    }
  }

  Json make_entry() {
    switch (below(5)) {
      case 0:
      case 1: return Json::object({{"Agent", Json::object({{"text", "t"}, {"seq", below(5)}})}});
      case 2: return Json::object({{"Agent", Json::object({{"text", "t"}})}});
      case 3: return Json::object({{"Boundary", Json::object({{"kind", "clear"}})}});
      default: return Json::object({{"ToolSprint", Json::object({{"seq", unusable_number()}})}});
    }
  }

  Json make_row() {
    const std::uint64_t id = next_id_++;
    if (below(15) == 0) return Json(id);
    Json row = Json::object({{"id", id}});
    switch (below(6)) {
      case 0:
      case 1:
      case 2: row["input_seq"] = below(5); break;
      case 3: row["input_seq"] = unusable_number(); break;
      default: break;
    }
    switch (below(8)) {
      case 0: row["entries"] = "none"; break;
      case 1: break;
      default: {
        Json entries = Json::array();
        for (std::uint64_t i = below(4); i > 0; --i) entries.push_back(make_entry());
        row["entries"] = std::move(entries);
      }
    }
    return row;
  }

  std::mt19937_64 random_;
  std::uint64_t next_id_ = 0;
};

}  // namespace

// Each seed merges three generated snapshots in a row, so that rows left by one merge
// (duplicates, null-input rows, appended rows) meet the next.
HARNESS_TEST(the_linear_merge_agrees_with_a_plain_scan_on_generated_rows) {
  for (std::uint64_t seed = 1; seed <= 4000; ++seed) {
    RowGenerator generate(seed);
    std::vector<Json> held = generate.rows();
    std::vector<Json> expected = held;
    for (int round = 1; round <= 3; ++round) {
      const std::vector<Json> incoming = generate.rows();
      expected = reference_merge(std::move(expected), incoming);
      detail::merge_rows(held, incoming);
      HARNESS_CHECK_EQ(held, expected,
                       "seed " + std::to_string(seed) + ", round " + std::to_string(round));
    }
  }
}

HARNESS_TEST(the_sequence_walk_lists_what_turn_seqs_lists) {
  for (std::uint64_t seed = 1; seed <= 500; ++seed) {
    RowGenerator generate(seed);
    for (const Json& row : generate.rows()) {
      std::vector<Seq> walked;
      detail::for_each_turn_seq(row, [&walked](Seq seq) {
        walked.push_back(seq);
        return true;
      });
      HARNESS_CHECK_EQ(walked, turn_seqs(row), row.dump());
      const std::vector<Seq> all = turn_seqs(row);
      HARNESS_CHECK_EQ(detail::first_turn_seq(row),
                       all.empty() ? std::nullopt : std::optional<Seq>(all.front()), row.dump());
    }
  }
}

}  // namespace link_client::digest::merge_tests

namespace {

namespace tests = link_client::digest::merge_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::the_linear_merge_agrees_with_a_plain_scan_on_generated_rows_test,
    &tests::the_sequence_walk_lists_what_turn_seqs_lists_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
