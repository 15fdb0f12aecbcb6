// Unit tests of which msg-ids the view's rows echo (is_echoed, pending_sends): after every
// kind of change, taken back or not, the answers are those of a walk over the rows it holds.
#define HARNESS_MODULE "link_client::digest::held_echoes_tests"

#include <array>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/generated_rows.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::held_echoes_tests {

namespace {

using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::open_turn;
using test_support::snapshot;

// The msg-ids the rows echo, read from each row.
std::set<std::string, std::less<>> echoed_by_walk(const DigestView& view) {
  std::set<std::string, std::less<>> echoed;
  for (const Row& row : view.turns()) {
    for (std::size_t echo = 0; echo < row.echo_count(); ++echo) {
      echoed.emplace(row.echo_msg_id(echo));
    }
  }
  return echoed;
}

// Checks is_echoed for every msg-id of `ids` and pending_sends against a walk of the rows.
void check_against_walk(const DigestView& view, const std::vector<std::string>& ids,
                        const std::string& where) {
  const auto echoed = echoed_by_walk(view);
  for (const std::string& id : ids) {
    HARNESS_CHECK_EQ(view.is_echoed(id), echoed.contains(id), where + ": is_echoed(" + id + ")");
  }
  std::vector<std::string> pending;
  for (const std::string& id : view.own_sends()) {
    if (!echoed.contains(id)) pending.push_back(id);
  }
  HARNESS_CHECK_EQ(view.pending_sends(), pending, where + ": pending_sends");
}

// Rows drawn at random: closed turns numbered in order, each with up to three echoes of the
// msg-ids (several rows may echo the same one), now and then the open turn last.
class Transcript {
 public:
  explicit Transcript(std::uint64_t seed, std::size_t id_count) : random_(seed) {
    for (std::size_t i = 0; i < id_count; ++i) {
      // As long as the ids a session makes, and a few short ones.
      ids_.push_back(i % 5 == 0
                         ? "u-" + std::to_string(i)
                         : "device-0123456789abcdef-run-0123456789abcdef-" + std::to_string(i));
    }
  }

  [[nodiscard]] const std::vector<std::string>& ids() const { return ids_; }
  std::uint64_t below(std::uint64_t bound) { return random_.below(bound); }

  std::vector<Json> rows(std::size_t count) {
    std::vector<Json> rows;
    for (std::size_t i = 0; i < count; ++i) {
      const Seq input = ++seq_;
      Json row = closed_turn(input, {++seq_});
      for (std::uint64_t echoes = random_.below(4); echoes > 0; --echoes) {
        row["entries"].push_back(echo_entry(ids_[random_.below(ids_.size())]));
      }
      rows.push_back(std::move(row));
    }
    if (random_.below(3) == 0) {
      Json open = open_turn("o" + std::to_string(seq_));
      if (random_.below(2) == 0) open["entries"].push_back(echo_entry(ids_[random_.below(5)]));
      rows.push_back(std::move(open));
    }
    return rows;
  }

 private:
  test_support::RowGenerator random_;
  std::vector<std::string> ids_;
  Seq seq_ = 0;
};

// One change drawn at random, applied to `view`; its name.
std::string change_at_random(DigestView& view, Transcript& transcript, std::uint64_t& version) {
  const std::size_t held = view.turns().size();
  switch (transcript.below(7)) {
    case 0:
    case 1: {
      const std::size_t from = transcript.below(2) == 0 ? held : transcript.below(held + 1);
      HARNESS_CHECK_OK(
          view.apply_delta(delta(++version, from, transcript.rows(transcript.below(5)))));
      return "a delta from " + std::to_string(from);
    }
    case 2: {
      // The held rows again, some of them changed, and new ones: a merge.
      std::vector<Json> rows;
      for (const Row& row : view.turns()) {
        if (row.seqs().empty()) continue;
        rows.push_back(transcript.below(4) == 0 ? transcript.rows(1).front() : row.json());
      }
      for (Json& row : transcript.rows(transcript.below(3))) rows.push_back(std::move(row));
      HARNESS_CHECK_OK(view.apply_snapshot(snapshot(rows)));
      return "a snapshot";
    }
    case 3:
      HARNESS_CHECK_OK(view.apply_snapshot(snapshot(transcript.rows(transcript.below(8)), true)));
      return "a flagged snapshot";
    case 4:
      HARNESS_CHECK_OK(view.replace_with_snapshot(snapshot(transcript.rows(transcript.below(8)))));
      return "a repair";
    case 5: {
      const std::string& id = transcript.ids()[transcript.below(transcript.ids().size())];
      if (transcript.below(3) == 0) {
        (void)view.forget_own_send(id);
        return "forgetting " + id;
      }
      view.note_own_send(id);
      return "noting " + id;
    }
    default: {
      std::vector<std::string> texts;
      for (const Row& row : view.turns()) texts.emplace_back(row.text());
      const std::vector<std::string_view> rows(texts.begin(), texts.end());
      const std::vector<std::string> sends = view.own_sends();
      std::expected<DigestView, Error> restored = DigestView::restore(rows, version, sends);
      HARNESS_CHECK_OK(restored);
      if (restored) view = std::move(*restored);
      return "a restore";
    }
  }
}

}  // namespace

HARNESS_TEST(the_echoed_msg_ids_follow_every_change_and_every_roll_back) {
  // Few ids: most rows echo one already held. Many: the index grows and its slots wrap.
  for (const std::size_t id_count : {6U, 400U}) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      Transcript transcript(seed * 7919 + id_count, id_count);
      DigestView view;
      std::uint64_t version = 0;
      std::vector<std::string> probes = transcript.ids();
      probes.emplace_back("never-echoed");
      probes.emplace_back("");
      for (int step = 0; step < 60; ++step) {
        const std::string where = "ids " + std::to_string(id_count) + ", seed " +
                                  std::to_string(seed) + ", step " + std::to_string(step);
        if (transcript.below(4) == 0) {
          // A few changes under a checkpoint, then taken back: the answers are as before them.
          const std::set<std::string, std::less<>> before = echoed_by_walk(view);
          const std::vector<std::string> pending_before = view.pending_sends();
          DigestView::Checkpoint checkpoint = view.checkpoint();
          bool assigned = false;
          for (std::uint64_t n = 1 + transcript.below(3); n > 0 && !assigned; --n) {
            const std::string change = change_at_random(view, transcript, version);
            check_against_walk(view, probes, where + ", under a checkpoint, " + change);
            assigned = change == "a restore";  // assigning drops what the checkpoint kept
          }
          if (transcript.below(2) == 0) {
            checkpoint.roll_back();
            check_against_walk(view, probes, where + ", rolled back");
            if (!assigned) {
              HARNESS_CHECK(echoed_by_walk(view) == before, where + ": rows not taken back");
              HARNESS_CHECK_EQ(view.pending_sends(), pending_before, where);
            }
          }
          continue;
        }
        const std::string change = change_at_random(view, transcript, version);
        check_against_walk(view, probes, where + ", " + change);
      }
    }
  }
}

HARNESS_TEST(many_msg_ids_stay_found_as_the_rows_holding_them_go_and_come_back) {
  // Rows each echoing its own msg-id, cut back from a position and grown again, so that
  // msg-ids leave the index from among those that stay.
  std::vector<std::string> ids;
  std::vector<Json> rows;
  for (Seq n = 0; n < 2000; ++n) {
    ids.push_back("device-0123456789abcdef-run-0123456789abcdef-" + std::to_string(n));
    Json row = closed_turn(2 * n + 1, {2 * n + 2});
    row["entries"].push_back(echo_entry(ids.back()));
    rows.push_back(std::move(row));
  }
  DigestView view;
  HARNESS_CHECK_OK(view.apply_delta(delta(1, 0, rows)));
  check_against_walk(view, ids, "all held");
  std::uint64_t version = 1;
  for (const std::size_t cut : {1999U, 1500U, 700U, 701U, 3U, 0U}) {
    HARNESS_CHECK_OK(view.apply_delta(delta(++version, cut, {})));
    check_against_walk(view, ids, "cut at " + std::to_string(cut));
    HARNESS_CHECK_OK(view.apply_delta(
        delta(++version, cut,
              std::vector<Json>(rows.begin() + static_cast<std::ptrdiff_t>(cut), rows.end()))));
    check_against_walk(view, ids, "grown back from " + std::to_string(cut));
  }
}

HARNESS_TEST(a_msg_id_echoed_by_two_rows_stays_echoed_until_both_go) {
  DigestView view;
  Json first = closed_turn(1, {2});
  first["entries"].push_back(echo_entry("u-1"));
  Json second = closed_turn(3, {4});
  second["entries"].push_back(echo_entry("u-1"));
  second["entries"].push_back(echo_entry("u-2"));
  HARNESS_CHECK_OK(view.apply_delta(delta(1, 0, {first, second})));
  view.note_own_send("u-1");
  view.note_own_send("u-2");
  view.note_own_send("u-3");
  HARNESS_CHECK(view.is_echoed("u-1") && view.is_echoed("u-2") && !view.is_echoed("u-3"));
  HARNESS_CHECK_EQ(view.pending_sends(), std::vector<std::string>{"u-3"});

  // The first row goes: the second still echoes u-1.
  HARNESS_CHECK_OK(view.apply_delta(delta(2, 0, {second})));
  HARNESS_CHECK(view.is_echoed("u-1") && view.is_echoed("u-2"));
  // The second goes too, and a row without echoes takes its place: both pending again.
  HARNESS_CHECK_OK(view.apply_delta(delta(3, 0, {closed_turn(5, {6})})));
  HARNESS_CHECK(!view.is_echoed("u-1") && !view.is_echoed("u-2"));
  HARNESS_CHECK_EQ(view.pending_sends(), (std::vector<std::string>{"u-1", "u-2", "u-3"}));
  // Echoed, not noted: is_echoed says so, pending_sends lists noted sends only.
  Json other = closed_turn(7, {8});
  other["entries"].push_back(echo_entry("other-device-9"));
  HARNESS_CHECK_OK(view.apply_delta(delta(4, 1, {other})));
  HARNESS_CHECK(view.is_echoed("other-device-9") && !view.is_noted("other-device-9"));
}

}  // namespace link_client::digest::held_echoes_tests

namespace {

namespace tests = link_client::digest::held_echoes_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_msg_id_echoed_by_two_rows_stays_echoed_until_both_go_test,
    &tests::many_msg_ids_stay_found_as_the_rows_holding_them_go_and_come_back_test,
    &tests::the_echoed_msg_ids_follow_every_change_and_every_roll_back_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
