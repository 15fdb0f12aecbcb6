// Unit tests of what the view tells an app beside its rows: row keys, the consistency check
// and the sends still waiting for their echo.
#define HARNESS_MODULE "link_client::digest::app_state_tests"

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

namespace link_client::digest::app_state_tests {

namespace {

using test_support::delta;
using test_support::snapshot;

using test_support::closed_turn;
using test_support::echo_entry;
using test_support::null_input_turn;
using test_support::open_turn;

std::vector<std::string> texts(const std::vector<Json>& rows) {
  std::vector<std::string> result;
  for (const Json& row : rows) result.push_back(row.dump());
  return result;
}

std::vector<std::string> texts(const DigestView& v) {
  std::vector<std::string> result;
  for (const Row& row : v.turns()) result.emplace_back(row.text());
  return result;
}

// A gateway that numbers every item of its transcript in order, as a well-behaved one does:
// a closed turn takes the next number for its input and the next ones for its entries, a
// closed turn with a null input numbers only its entries, and the open turn, always last,
// has none. It sends deltas from any position it chooses and snapshots of the whole.
class ConsistentGateway {
 public:
  explicit ConsistentGateway(std::uint64_t seed) : random_(seed) {}

  // Changes the transcript a little and returns the document that tells the client.
  std::string next_document() {
    const std::size_t before = rows_.size();
    std::size_t from = before;
    switch (random_.below(6)) {
      case 0:  // the open turn grows
        if (open_) {
          rows_.back() = open_turn("grown-" + std::to_string(++serial_));
          from = rows_.size() - 1;
          break;
        }
        [[fallthrough]];
      case 1:  // a new open turn
        close_open_turn(from);
        rows_.push_back(open_turn("open-" + std::to_string(++serial_)));
        open_ = true;
        break;
      case 2:  // a closed turn with a null input
        close_open_turn(from);
        rows_.push_back(null_input_turn(next_++));
        break;
      case 3:  // a resync
        return snapshot(rows_, random_.below(3) == 0);
      default:  // the open turn closes, or a closed turn is added
        close_open_turn(from);
        add_closed_turn();
        break;
    }
    // Now and then the gateway sends more than it must, from an earlier row.
    if (from > 0 && random_.below(3) == 0) from = random_.below(from + 1);
    return delta(++version_, from,
                 std::vector<Json>(rows_.begin() + static_cast<long>(from), rows_.end()));
  }

  [[nodiscard]] const std::vector<Json>& rows() const { return rows_; }

 private:
  void add_closed_turn() {
    const Seq input = next_++;
    Json entries = Json::array();
    for (std::uint64_t n = random_.below(3); n > 0; --n) {
      entries.push_back(test_support::agent_entry(next_++));
    }
    entries.push_back(Json::object({{"Boundary", Json::object({{"kind", "clear"}})}}));
    rows_.push_back(Json::object({{"input", "in"}, {"input_seq", input}, {"entries", entries}}));
  }

  void close_open_turn(std::size_t& from) {
    if (!open_) return;
    rows_.pop_back();
    from = rows_.size();
    open_ = false;
    add_closed_turn();
  }

  test_support::RowGenerator random_;
  std::vector<Json> rows_;
  Seq next_ = 1;
  std::uint64_t version_ = 0;
  std::uint64_t serial_ = 0;
  bool open_ = false;
};

}  // namespace

HARNESS_TEST(a_view_restored_from_its_rows_version_and_sends_is_the_same_view) {
  DigestView v;
  HARNESS_CHECK_OK(v.apply_delta(
      delta(7, 0,
            {closed_turn(1, {2}), null_input_turn(3),
             Json::object({{"input_seq", 4}, {"entries", Json::array({echo_entry("u-1")})}}),
             open_turn("open")})));
  for (const char* id : {"u-2", "u-1", "u-3"}) v.note_own_send(id);
  std::vector<std::string_view> rows;
  for (const Row& row : v.turns()) rows.push_back(row.text());
  const std::vector<std::string> sends{"u-2", "u-1", "u-3"};
  const DigestView restored = HARNESS_CHECK_OK(DigestView::restore(rows, v.version(), sends));
  HARNESS_CHECK(texts(restored) == texts(v));
  HARNESS_CHECK_EQ(restored.version(), 7);
  HARNESS_CHECK_EQ(restored.cursor(), v.cursor());
  HARNESS_CHECK_EQ(restored.seqs(), v.seqs());
  HARNESS_CHECK_EQ(restored.pending_sends(), (std::vector<std::string>{"u-2", "u-3"}));
  HARNESS_CHECK(restored.is_own_echo(restored.turns()[2]));

  struct Case {
    std::vector<std::string_view> rows;
    std::string_view error;
  };
  const Case bad[] = {
      {{"{\"input_seq\":1}", "{"},
       "bad saved rows: row 1: EOF while parsing an object at line 1 column 2"},
      {{"1,2"}, "bad saved rows: row 0 is not one JSON value"},
      {{" 1"}, "bad saved rows: row 0 is not one JSON value"},
      {{"{}", ""}, "bad saved rows: row 1: EOF while parsing a value at line 1 column 1"},
      {{"1],\"turns\":[2"}, "bad saved rows: row 0 is not one JSON value"},
  };
  for (const Case& c : bad) {
    const std::expected<DigestView, std::string> result = DigestView::restore(c.rows, 1, {});
    HARNESS_CHECK(!result.has_value(), std::string(c.error));
    HARNESS_CHECK_EQ(result.error(), c.error);
  }

  // Many rows, read in several documents of their own, one row longer than a document: the
  // same rows come back, and a bad row is named by its place among all of them.
  std::vector<std::string> many;
  for (Seq n = 1; n <= 600; ++n) {
    Json row = closed_turn(2 * n, {2 * n + 1});
    row["input"] = std::string(n == 300 ? 100000 : 400, 'x');
    many.push_back(row.dump());
  }
  const std::vector<std::string_view> many_views(many.begin(), many.end());
  const DigestView big = HARNESS_CHECK_OK(DigestView::restore(many_views, 2, {}));
  HARNESS_CHECK(texts(big) == many);
  for (const std::size_t at : {std::size_t{299}, std::size_t{300}, std::size_t{599}}) {
    for (const std::string_view bad_text : {std::string_view("{"), std::string_view("1,2")}) {
      std::vector<std::string_view> rows_with_fault = many_views;
      rows_with_fault[at] = bad_text;
      const std::expected<DigestView, std::string> result =
          DigestView::restore(rows_with_fault, 2, {});
      const std::string expected =
          "bad saved rows: row " + std::to_string(at) +
          (bad_text == "{" ? ": EOF while parsing an object at line 1 column 2"
                           : " is not one JSON value");
      HARNESS_CHECK(!result.has_value(), expected);
      HARNESS_CHECK_EQ(result.error(), expected);
    }
  }
}

HARNESS_TEST(row_key_is_the_key_the_merge_matches_by) {
  for (std::uint64_t seed = 1; seed <= 1000; ++seed) {
    test_support::RowGenerator generate(seed);
    const std::vector<Json> rows = generate.rows();
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(rows, true)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::optional<RowKey> key = row_key(rows[i]);
      const std::string where = rows[i].dump();
      HARNESS_CHECK(key == row_key(v.turns()[i]), where + ": the held row's key differs");
      // The merge collapses a row onto the first held row with its key, and appends a row
      // without one.
      const std::vector<Json> again{rows[i]};
      const std::vector<Json> merged = test_support::model_merge(rows, again);
      const std::vector<Json> reference = test_support::model_merge(rows, {});
      HARNESS_CHECK_EQ(merged.size(), reference.size() + (key ? 0 : 1), where);
      const std::optional<Seq> own = test_support::model_input_seq(rows[i]);
      const std::vector<Seq> seqs = test_support::model_turn_seqs(rows[i]);
      if (own) {
        HARNESS_CHECK((key == RowKey{RowKey::Kind::InputSeq, *own}), where);
      } else if (!seqs.empty()) {
        HARNESS_CHECK((key == RowKey{RowKey::Kind::FirstSeq, seqs.front()}), where);
      } else {
        HARNESS_CHECK(!key.has_value(), where);
      }
    }
  }
  HARNESS_CHECK((row_key(closed_turn(7, {8})) == RowKey{RowKey::Kind::InputSeq, 7}));
  HARNESS_CHECK((row_key(null_input_turn(3)) == RowKey{RowKey::Kind::FirstSeq, 3}));
  HARNESS_CHECK(!row_key(open_turn("open")).has_value());
  HARNESS_CHECK(!row_key(Json("not a turn")).has_value());
}

HARNESS_TEST(a_view_fed_by_a_consistent_gateway_is_never_inconsistent) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    ConsistentGateway gateway(seed);
    DigestView v;
    for (int step = 1; step <= 40; ++step) {
      const std::string document = gateway.next_document();
      const std::string where =
          "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + document;
      if (document.starts_with(R"({"from")")) {
        HARNESS_CHECK_EQ(HARNESS_CHECK_OK(v.apply_delta(document)), DeltaOutcome::Applied, where);
      } else {
        HARNESS_CHECK_OK(v.apply_snapshot(document));
      }
      HARNESS_CHECK_EQ(v.inconsistency(), std::nullopt, where);
      HARNESS_CHECK(texts(v) == texts(gateway.rows()), where + ": the view differs");
    }
  }
}

HARNESS_TEST(inconsistency_names_the_first_problem) {
  struct Case {
    std::string_view name;
    std::vector<Json> rows;
    std::optional<std::string_view> problem;
  };
  const Case cases[] = {
      {"an empty view", {}, std::nullopt},
      {"only the open turn", {open_turn("open")}, std::nullopt},
      {"closed, null-input and open turns in order",
       {closed_turn(1, {2}), null_input_turn(3), closed_turn(4, {}), open_turn("open")},
       std::nullopt},
      {"a turn missed and appended after later ones",
       {closed_turn(1, {2}), closed_turn(5, {6}), closed_turn(3, {4})},
       "row 2: sequence number 3 does not increase on 6 of row 1"},
      {"numbers out of order within a row",
       {closed_turn(1, {2}), closed_turn(5, {4})},
       "row 1: sequence number 4 does not increase on 5 before it in the same row"},
      {"a number repeated in the next row",
       {closed_turn(1, {2}), null_input_turn(2)},
       "row 1: sequence number 2 does not increase on 2 of row 0"},
      {"an open turn before the last row",
       {closed_turn(1, {2}), open_turn("open"), closed_turn(3, {})},
       "row 1 has no sequence number but is not the last row"},
      {"one key twice",
       {closed_turn(1, {2}), closed_turn(4, {}), closed_turn(4, {5})},
       "rows 1 and 2 have the same key (input_seq 4)"},
      {"one first sequence number twice",
       {null_input_turn(3), null_input_turn(3, "again")},
       "rows 0 and 1 have the same key (first sequence number 3)"},
  };
  for (const Case& c : cases) {
    DigestView v;
    HARNESS_CHECK_OK(v.apply_snapshot(snapshot(c.rows, true)));
    const std::optional<std::string> problem = v.inconsistency();
    HARNESS_CHECK_EQ(problem, c.problem, c.name);
  }
}

HARNESS_TEST(own_sends_lists_every_noted_send_and_restores_the_same_sends) {
  DigestView v;
  HARNESS_CHECK(v.own_sends().empty());
  for (const char* id : {"u-1", "u-2", "u-3", "u-2", "u-4"}) v.note_own_send(id);
  // u-2's echo arrives: no longer pending, still noted.
  HARNESS_CHECK_OK(v.apply_delta(delta(
      3, 0, {Json::object({{"input_seq", 1}, {"entries", Json::array({echo_entry("u-2")})}})})));
  HARNESS_CHECK(v.forget_own_send("u-3"));
  HARNESS_CHECK(!v.is_noted("u-3"));
  v.note_own_send("u-3");
  HARNESS_CHECK(v.is_noted("u-3"));
  HARNESS_CHECK(v.is_noted("u-2"));  // its echo arrived: still noted
  HARNESS_CHECK_EQ(v.own_sends(), (std::vector<std::string>{"u-1", "u-2", "u-4", "u-3"}));
  HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-1", "u-4", "u-3"}));

  // Restored with own_sends(), the echo that already arrived is still recognised as ours and
  // a resync that drops it makes its send pending again, as in the original view.
  std::vector<std::string_view> rows;
  for (const Row& row : v.turns()) rows.push_back(row.text());
  DigestView restored = HARNESS_CHECK_OK(DigestView::restore(rows, v.version(), v.own_sends()));
  HARNESS_CHECK_EQ(restored.own_sends(), v.own_sends());
  HARNESS_CHECK_EQ(restored.pending_sends(), v.pending_sends());
  HARNESS_CHECK(restored.is_own_echo(restored.turns()[0]));
  HARNESS_CHECK_OK(restored.apply_snapshot(snapshot({closed_turn(5, {6})}, true)));
  HARNESS_CHECK_EQ(restored.pending_sends(),
                   (std::vector<std::string>{"u-1", "u-2", "u-4", "u-3"}));
}

HARNESS_TEST(pending_sends_follow_noting_echoes_resyncs_and_forgetting) {
  DigestView v;
  HARNESS_CHECK(v.pending_sends().empty());
  for (const char* id : {"u-1", "u-2", "u-3", "u-2"}) v.note_own_send(id);
  HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-1", "u-2", "u-3"}));

  // The echo of u-2 arrives inside a turn, beside the echo of a send from another device.
  const Json with_echoes = Json::object(
      {{"input", "hi"},
       {"input_seq", 1},
       {"entries",
        Json::array({echo_entry("u-2"), echo_entry("w-9"), test_support::agent_entry(2)})}});
  HARNESS_CHECK_OK(v.apply_delta(delta(1, 0, {with_echoes, open_turn("open")})));
  HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-1", "u-3"}));
  HARNESS_CHECK(v.is_own_echo(v.turns()[0]));
  HARNESS_CHECK(!v.is_own_echo(v.turns()[1]));

  // u-1 failed to send: forgotten, it is neither pending nor recognised any more.
  HARNESS_CHECK(v.forget_own_send("u-1"));
  HARNESS_CHECK(!v.forget_own_send("u-1"));
  HARNESS_CHECK(!v.forget_own_send("never-noted"));
  HARNESS_CHECK(!v.is_own_echo(echo_entry("u-1")));
  HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-3"}));

  // A resync without the row that held the echo: u-2 waits again, in its noting order.
  HARNESS_CHECK_OK(v.apply_snapshot(snapshot({closed_turn(5, {6})}, true)));
  HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-2", "u-3"}));
  HARNESS_CHECK(v.is_own_echo(echo_entry("u-2")));

  // Noted again after forgetting, it goes to the end; noted after its echo arrived, it is
  // not pending.
  v.note_own_send("u-1");
  HARNESS_CHECK_OK(v.apply_delta(delta(2, 1, {with_echoes})));
  v.note_own_send("w-9");
  HARNESS_CHECK_EQ(v.pending_sends(), (std::vector<std::string>{"u-3", "u-1"}));
}

}  // namespace link_client::digest::app_state_tests

namespace {

namespace tests = link_client::digest::app_state_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_view_fed_by_a_consistent_gateway_is_never_inconsistent_test,
    &tests::a_view_restored_from_its_rows_version_and_sends_is_the_same_view_test,
    &tests::inconsistency_names_the_first_problem_test,
    &tests::own_sends_lists_every_noted_send_and_restores_the_same_sends_test,
    &tests::pending_sends_follow_noting_echoes_resyncs_and_forgetting_test,
    &tests::row_key_is_the_key_the_merge_matches_by_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
