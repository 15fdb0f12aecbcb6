// Unit tests of running out of memory: every allocation of an apply, one at a time, is made to
// fail, and the apply must end either fully done or with its out-of-memory error and the view
// exactly as it was. Never a termination.
//
// The program's operator new is link::test_failing_new's, which can be told to fail the n-th
// allocation of the calling thread.
#define HARNESS_MODULE "link_client::digest::out_of_memory_tests"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/failing_allocations.hpp"
#include "test_support/rows.hpp"

namespace link_client::digest::out_of_memory_tests {

namespace {

using test_support::closed_turn;
using test_support::null_input_turn;
using test_support::open_turn;

// Everything a caller sees of a view (own sends through an echo of a noted id).
struct State {
  std::string rows;
  std::uint64_t version = 0;
  std::vector<Seq> seqs;
  std::optional<Seq> cursor;
  bool noted_echo = false;
  std::optional<std::string> inconsistency;
  std::vector<std::string> pending;  // from the echoes the rows were indexed with

  friend bool operator==(const State&, const State&) = default;
};

State state_of(const DigestView& view) {
  Json rows = Json::array();
  for (const Row& row : view.turns()) rows.push_back(row.json());
  return {rows.dump(),
          view.version(),
          view.seqs(),
          view.cursor(),
          view.is_own_echo(test_support::echo_entry("u-1")),
          view.inconsistency(),
          view.pending_sends()};
}

// A view of three closed turns, a closed turn with a null input and the open turn.
DigestView full_view() {
  DigestView view;
  const Json snapshot = Json::object(
      {{"turns", Json::array({closed_turn(1, {2}), closed_turn(3, {4, 5}), null_input_turn(6),
                              closed_turn(7, {8}), open_turn("open")})}});
  HARNESS_CHECK_OK(view.apply_snapshot(snapshot.dump()));
  HARNESS_CHECK_OK(view.apply_delta(R"({"version":4,"from":5,"turns":[]})"));
  view.note_own_send("u-1");
  return view;
}

// Runs `apply` on fresh views, failing its first, second, ... allocation in turn until one
// run allocates no more than it was allowed, and checks each run: never a termination; either
// the same state as an undisturbed run, or `message` with the state as before.
void fail_each_allocation(std::string_view name, DigestView (*make_view)(),
                          const std::function<std::optional<Error>(DigestView&)>& apply,
                          std::string_view message) {
  DigestView undisturbed = make_view();
  const State before = state_of(undisturbed);
  HARNESS_CHECK(!apply(undisturbed).has_value(), std::string(name) + ": fails undisturbed");
  const State after = state_of(undisturbed);
  HARNESS_CHECK(after != before, std::string(name) + ": changes nothing");

  std::size_t failed_runs = 0;
  for (std::size_t n = 1;; ++n) {
    DigestView view = make_view();
    test_support::arm_allocation_failure(n);
    const std::optional<Error> error = apply(view);
    const bool reached = test_support::disarm_allocation_failure();
    const std::string where = std::string(name) + ", allocation " + std::to_string(n);
    if (error) {
      ++failed_runs;
      HARNESS_CHECK_EQ(*error, (Error{ErrorCode::OutOfMemory, std::string(message)}), where);
      HARNESS_CHECK(state_of(view) == before, where + ": the view changed");
    } else {
      HARNESS_CHECK(state_of(view) == after, where + ": applied only in part");
    }
    if (!reached) break;  // this run allocated fewer than n times: every allocation was tried
  }
  HARNESS_CHECK(failed_runs > 0, std::string(name) + ": no allocation failure was reported");
}

// The error of a result, moved out: copying it could allocate while allocations still fail.
template <class Outcome>
std::optional<Error> error_of(std::expected<Outcome, Error>&& result) {
  if (result) return std::nullopt;
  return std::move(result).error();
}

}  // namespace

HARNESS_TEST(every_allocation_of_an_apply_may_fail_without_harm) {
  // Truncates to two rows and appends three: a changed null-input row, a new closed turn and
  // the open turn.
  const std::string delta =
      Json::object({{"version", 9},
                    {"from", 2},
                    {"turns", Json::array({null_input_turn(6, "again"), closed_turn(10, {11}),
                                           open_turn("next")})}})
          .dump();
  // Overwrites a held row, keeps one as it is, appends two, drops the held open turn.
  const std::string merged =
      Json::object({{"turns", Json::array({closed_turn(3, {4, 9}), closed_turn(1, {2}),
                                           closed_turn(12, {13}), open_turn("open")})}})
          .dump();
  const std::string flagged =
      Json::object({{"after_predates_window", true},
                    {"turns", Json::array({closed_turn(50, {51}), open_turn("open")})}})
          .dump();

  fail_each_allocation(
      "delta", &full_view, [&](DigestView& v) { return error_of(v.apply_delta(delta)); },
      "bad delta: out of memory");
  // Brings the echo of the noted send: reading its msg-id allocates too.
  Json echoed = closed_turn(10, {11});
  echoed["entries"].push_back(test_support::echo_entry("u-1"));
  const std::string echoing =
      Json::object({{"version", 9}, {"from", 5}, {"turns", Json::array({echoed})}}).dump();
  fail_each_allocation(
      "delta with an echo", &full_view,
      [&](DigestView& v) { return error_of(v.apply_delta(echoing)); }, "bad delta: out of memory");
  // Keeps the open turn and appends after it: drift, which the view must report only once the
  // delta is in.
  const std::string drifting =
      Json::object({{"version", 9}, {"from", 5}, {"turns", Json::array({closed_turn(10, {11})})}})
          .dump();
  fail_each_allocation(
      "drifting delta", &full_view,
      [&](DigestView& v) { return error_of(v.apply_delta(drifting)); }, "bad delta: out of memory");
  fail_each_allocation(
      "replace with a snapshot", &full_view,
      [&](DigestView& v) { return error_of(v.replace_with_snapshot(merged)); },
      "bad snapshot: out of memory");
  fail_each_allocation(
      "merged snapshot", &full_view,
      [&](DigestView& v) { return error_of(v.apply_snapshot(merged)); },
      "bad snapshot: out of memory");
  fail_each_allocation(
      "replacing snapshot", &full_view,
      [&](DigestView& v) { return error_of(v.apply_snapshot(flagged)); },
      "bad snapshot: out of memory");
  // Under a checkpoint each change also keeps what it replaces; keeping it may run out too.
  fail_each_allocation(
      "delta under a checkpoint", &full_view,
      [&](DigestView& v) {
        const DigestView::Checkpoint checkpoint = v.checkpoint();
        return error_of(v.apply_delta(delta));
      },
      "bad delta: out of memory");
  fail_each_allocation(
      "merged snapshot under a checkpoint", &full_view,
      [&](DigestView& v) {
        const DigestView::Checkpoint checkpoint = v.checkpoint();
        return error_of(v.apply_snapshot(merged));
      },
      "bad snapshot: out of memory");
  fail_each_allocation(
      "replacing snapshot under a checkpoint", &full_view,
      [&](DigestView& v) {
        const DigestView::Checkpoint checkpoint = v.checkpoint();
        return error_of(v.apply_snapshot(flagged));
      },
      "bad snapshot: out of memory");
}

// Under a checkpoint, a send that cannot be kept for taking back is not noted, or not
// forgotten, at all; one that is can be taken back.
HARNESS_TEST(a_send_under_a_checkpoint_is_kept_whole_or_not_changed) {
  for (const bool noting : {true, false}) {
    for (std::size_t n = 1;; ++n) {
      DigestView view = full_view();
      const std::vector<std::string> before = view.own_sends();
      DigestView::Checkpoint checkpoint = view.checkpoint();
      test_support::arm_allocation_failure(n);
      if (noting) {
        view.note_own_send("u-2");
      } else {
        (void)view.forget_own_send("u-1");
      }
      const bool reached = test_support::disarm_allocation_failure();
      const std::string where =
          std::string(noting ? "noting" : "forgetting") + ", allocation " + std::to_string(n);
      const bool changed = view.is_noted(noting ? "u-2" : "u-1") == noting;
      HARNESS_CHECK(changed || view.own_sends() == before, where + ": changed in part");
      checkpoint.roll_back();
      HARNESS_CHECK_EQ(view.own_sends(), before, where + ": not taken back");
      if (!reached) break;
    }
  }
}

// Errors are made of allocated text too; running out while saying one still ends in an
// error with the operation's prefix.
HARNESS_TEST(a_malformed_document_read_while_memory_runs_out_still_ends_in_an_error) {
  struct Case {
    std::string_view text;
    bool delta;
    std::string_view message_start;
  };
  const Case cases[] = {
      {R"({"version":1,"from":0,"turns":[{"input_seq":1},{"input":"x",}]})", true, "bad delta: "},
      {R"({"turns":[{"input_seq":1},{"input":"x"}]} trailing)", false, "bad snapshot: "},
  };
  for (const Case& c : cases) {
    for (std::size_t n = 1;; ++n) {
      DigestView view = full_view();
      const State before = state_of(view);
      test_support::arm_allocation_failure(n);
      const std::optional<Error> error =
          c.delta ? error_of(view.apply_delta(c.text)) : error_of(view.apply_snapshot(c.text));
      const bool reached = test_support::disarm_allocation_failure();
      const std::string where = std::string(c.text) + ", allocation " + std::to_string(n);
      HARNESS_CHECK(error.has_value() && error->message.starts_with(c.message_start), where);
      HARNESS_CHECK(state_of(view) == before, where + ": the view changed");
      if (!reached) break;
    }
  }
}

HARNESS_TEST(reading_without_memory_gives_no_partial_result) {
  const Json echo = test_support::echo_entry("u-1");
  const std::string echo_text = echo.dump();
  for (std::size_t n = 1;; ++n) {
    test_support::arm_allocation_failure(n);
    const std::expected<Delta, Error> delta =
        read_delta(R"({"version":1,"from":0,"turns":[{"input_seq":1,"entries":[]}]})");
    const std::optional<std::string> msg_id = own_echo_msg_id(echo);
    const std::expected<std::optional<std::string>, Error> from_text =
        read_own_echo_msg_id(echo_text);
    const bool reached = test_support::disarm_allocation_failure();
    const std::string where = "allocation " + std::to_string(n);
    if (!delta)
      HARNESS_CHECK_EQ(delta.error(), (Error{ErrorCode::OutOfMemory, "out of memory"}), where);
    if (delta) HARNESS_CHECK_EQ(delta->turns.size(), 1, where);
    if (msg_id) HARNESS_CHECK_EQ(*msg_id, "u-1", where);
    if (!from_text) {
      HARNESS_CHECK_EQ(from_text.error(),
                       (Error{ErrorCode::OutOfMemory, "bad entry: out of memory"}), where);
    }
    if (from_text) HARNESS_CHECK_EQ(*from_text, std::optional<std::string>("u-1"), where);
    if (!reached) break;
  }
}

}  // namespace link_client::digest::out_of_memory_tests

namespace {

namespace tests = link_client::digest::out_of_memory_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_malformed_document_read_while_memory_runs_out_still_ends_in_an_error_test,
    &tests::a_send_under_a_checkpoint_is_kept_whole_or_not_changed_test,
    &tests::every_allocation_of_an_apply_may_fail_without_harm_test,
    &tests::reading_without_memory_gives_no_partial_result_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
