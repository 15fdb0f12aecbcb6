// Unit tests of the session's screen: items and their ids (rows, sending and failed items,
// the echo taking its sending item's id, the open turn closing), the two forms of changes kept
// minimal, and screens that never change once made. Every step is followed by two lists, one
// kept through the sequential changes and one through the UIKit batch, which must equal the
// step's screen.
#define HARNESS_MODULE "link_session::screen_tests"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"
#include "test_support/screen_replay.hpp"

namespace link_session {
// Lets a failed check print the changes it compared. It stands in link_session, the namespace of
// ScreenChange, so that argument-dependent lookup finds it from the harness's templates. A change
// with index 3, count 1 and to 0 prints as "Moved(3, 1 -> 0)"; the target is printed for a move
// alone.
std::ostream& operator<<(std::ostream& out, const ScreenChange& change) {
  // Indexed by the numeric value of the kind, so the names must stand in the order of
  // ScreenChange::Kind's enumerators. at() throws on a value past the last name instead of reading
  // beyond the array.
  constexpr std::array names{"Reset", "Removed", "Inserted", "Changed", "Moved"};
  out << names.at(static_cast<std::size_t>(change.kind)) << '(' << change.index << ", "
      << change.count;
  if (change.kind == ScreenChange::Kind::Moved) out << " -> " << change.to;
  return out << ')';
}
}  // namespace link_session

namespace link_session::screen_tests {

namespace {

using link_client::digest::Json;
using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::open_turn;
using test_support::ShownItem;
using test_support::snapshot;
using Kind = ScreenItem::Kind;
using Change = ScreenChange;

// A closed turn whose input carries the echo of `msg_id`.
Json echoing_turn(link_client::digest::Seq n, std::string_view msg_id) {
  // The second argument is derived from n, so rows made with different n differ in both: n = 5
  // gives closed_turn(5, {50}).
  Json row = closed_turn(n, {n * 10});
  row["entries"].push_back(echo_entry(msg_id));
  return row;
}

// The open turn carrying the echo of `msg_id`.
Json echoing_open_turn(std::string_view msg_id) {
  // The id is also open_turn's own argument, so open turns echoing different sends are built from
  // different values.
  Json row = open_turn(std::string(msg_id));
  row["entries"].push_back(echo_entry(msg_id));
  return row;
}

// Two lists on screen, kept only through the steps' changes.
struct Follower {
  // Kept through screen_changes, which apply one after another: each index refers to the list as
  // the changes before it left it.
  std::vector<ShownItem> in_order;
  // Kept through screen_batch, whose indexes follow UIKit's rules: removals, reloads and the
  // source of a move refer to the list before the update, insertions and the target of a move to
  // the list after it.
  std::vector<ShownItem> batched;

  // Needs every step of the session, in order, even one expected to change nothing: the lists
  // learn of a step only here, so a skipped one would leave them behind and the next replay would
  // start from the wrong items. `where` goes into the failure message, for checks made in a loop.
  void follow(const Step& step, const std::string& where = {}) {
    HARNESS_CHECK(step.screen != nullptr, where);
    // The emptiness test must come first, since front() on an empty vector is undefined. A batch
    // has no Reset of its own, so its list is emptied by hand; the other list gets the Reset
    // through its replay.
    if (!step.screen_changes.empty() && step.screen_changes.front().kind == Change::Kind::Reset) {
      batched.clear();  // start(): the batch is from an empty list
    }
    // The replay edits the list in place and returns nullopt when it ends up equal to the screen,
    // otherwise what went wrong, which the check then prints.
    HARNESS_CHECK_EQ(test_support::replay_changes(step.screen_changes, in_order, *step.screen),
                     std::nullopt, where);
    HARNESS_CHECK_EQ(test_support::replay_batch(step.screen_batch, batched, *step.screen),
                     std::nullopt, where);
    // Ids are what tie an item to its earlier self, so two items of one screen must not share one,
    // for instance a row and the send it echoes.
    HARNESS_CHECK_EQ(test_support::repeated_id(*step.screen), std::nullopt, where);
  }
};

// A batch's moves, as "from->to".
std::vector<std::string> moves(const ScreenBatch& batch) {
  std::vector<std::string> named;
  for (const auto& [from, to] : batch.moved) {
    named.push_back(std::to_string(from) + "->" + std::to_string(to));
  }
  return named;
}

// In screen order, so comparing two results checks the order of the items as well as their ids.
std::vector<std::uint64_t> ids_of(const Screen& screen) {
  std::vector<std::uint64_t> ids;
  for (const ScreenItem& item : screen.items()) ids.push_back(item.id);
  return ids;
}

}  // namespace

HARNESS_TEST(a_send_shows_a_sending_item_and_its_echo_takes_its_id_in_place) {
  Session session;
  Follower list;
  list.follow(session.start());
  list.follow(session.on_delta(delta(1, 0, {closed_turn(1, {2})})));
  const Sent sent = session.send("hello");
  list.follow(sent.step);
  // The row of turn 1 holds index 0, so the send's item, which comes after the rows, is inserted
  // at 1.
  HARNESS_CHECK_EQ(sent.step.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Inserted, .index = 1, .count = 1}}));
  const ScreenItem sending = (*sent.step.screen)[1];
  HARNESS_CHECK(sending.kind == Kind::Sending);
  HARNESS_CHECK_EQ(sending.text, "hello");
  HARNESS_CHECK_EQ(sending.msg_id, sent.msg_id);

  // The echo arrives in a new row: the same item, changed in place.
  const Step echoed = session.on_delta(delta(2, 1, {echoing_open_turn(sent.msg_id)}));
  list.follow(echoed);
  // One Changed and no Removed or Inserted: the delta keeps 1 row and puts the open turn at index
  // 1, just where the sending item stood, so a list can update that cell in place.
  HARNESS_CHECK_EQ(echoed.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Changed, .index = 1, .count = 1}}));
  HARNESS_CHECK_EQ(echoed.screen_batch.reloaded, (std::vector<std::size_t>{1}));
  HARNESS_CHECK(echoed.screen_batch.removed.empty() && echoed.screen_batch.inserted.empty());
  const ScreenItem row = (*echoed.screen)[1];
  HARNESS_CHECK(row.kind == Kind::Row);
  HARNESS_CHECK_EQ(row.id, sending.id);
  HARNESS_CHECK_EQ(row.msg_id, sent.msg_id);

  // The open turn closes and gains its key: still the same item.
  const Step closed = session.on_delta(delta(3, 1, {echoing_turn(5, sent.msg_id)}));
  list.follow(closed);
  // This delta also keeps 1 row, so the closed turn replaces the open one at index 1. The id now
  // has come from the send through the open turn to the closed row.
  HARNESS_CHECK_EQ(closed.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Changed, .index = 1, .count = 1}}));
  HARNESS_CHECK_EQ((*closed.screen)[1].id, sending.id);
}

HARNESS_TEST(an_echo_that_lands_below_rows_missed_earlier_is_moved_and_changed) {
  Session session;
  Follower list;
  list.follow(session.start());
  list.follow(session.on_delta(delta(1, 0, {closed_turn(1, {2})})));
  const Sent first = session.send("one");
  list.follow(first.step);
  const Sent second = session.send("two");
  list.follow(second.step);
  // The list is now turn 1, "one", "two", so index 2 is the second send's item.
  const std::uint64_t id = (*second.step.screen)[2].id;
  // Two rows arrive: another device's turn, then the echo of the second send.
  const Step step =
      session.on_delta(delta(2, 1, {closed_turn(3, {4}), echoing_turn(5, second.msg_id)}));
  list.follow(step);
  const Screen& screen = *step.screen;
  // Turn 1, turn 3, the echo of "two", then "one", which still waits and so stays below all rows.
  HARNESS_CHECK_EQ(screen.size(), std::size_t{4});
  HARNESS_CHECK_EQ(screen[2].id, id);
  HARNESS_CHECK(screen[3].kind == Kind::Sending && screen[3].msg_id == first.msg_id);
  // The echo now stands before the first send's item: one of the two moves.
  HARNESS_CHECK_EQ(moves(step.screen_batch).size(), std::size_t{1});
  // Only turn 3 is new to the list, at index 1 of the new screen. The echo's row is new to the
  // view but not to the screen, so it is reloaded and not inserted.
  HARNESS_CHECK_EQ(step.screen_batch.inserted, (std::vector<std::size_t>{1}));
  HARNESS_CHECK_EQ(step.screen_batch.reloaded, (std::vector<std::size_t>{2}));

  // The echo of the first send then lands below the second's: moved up as it changes.
  Session other;
  Follower other_list;
  other_list.follow(other.start());
  const Sent a = other.send("a");
  other_list.follow(a.step);
  const Sent b = other.send("b");
  other_list.follow(b.step);
  const std::uint64_t b_id = (*b.step.screen)[1].id;
  const Step moved = other.on_delta(delta(1, 0, {closed_turn(1, {2}), echoing_turn(3, b.msg_id)}));
  other_list.follow(moved);
  HARNESS_CHECK_EQ((*moved.screen)[1].id, b_id);
  // Equal numbers still mean a real move, as they count in different lists. Before: a, b, with b
  // at 1. Inserting turn 1 at 0 would give turn 1, a, b, so b has to pass a to reach index 1 of
  // the new screen: turn 1, b, a.
  HARNESS_CHECK_EQ(moves(moved.screen_batch), std::vector<std::string>{"1->1"});
  HARNESS_CHECK_EQ(moved.screen_batch.reloaded, (std::vector<std::size_t>{1}));
}

// Two items claim the echo here: the row, which has an id already, and the send. The row's id
// wins, and the send's item is removed.
HARNESS_TEST(an_echo_inside_a_row_already_shown_leaves_it_its_id_and_the_sending_item_goes) {
  Session session;
  Follower list;
  list.follow(session.start());
  list.follow(session.on_delta(delta(1, 0, {closed_turn(1, {2})})));
  const std::uint64_t row_id = (*session.screen())[0].id;
  const Sent sent = session.send("late");
  list.follow(sent.step);
  Json rewritten = closed_turn(1, {2});
  rewritten["entries"].push_back(echo_entry(sent.msg_id));
  // Keeping 0 rows makes the delta rewrite the row at index 0. Its key is unchanged, so it counts
  // as the same turn.
  const Step step = session.on_delta(delta(2, 0, {rewritten}));
  list.follow(step);
  HARNESS_CHECK_EQ(step.screen->size(), std::size_t{1});
  HARNESS_CHECK_EQ((*step.screen)[0].id, row_id);
  HARNESS_CHECK_EQ((*step.screen)[0].msg_id, sent.msg_id);
  // The changes apply in sequence: the sending item at index 1 goes first, then row 0 is changed.
  // Index 0 lies before the removed item, so the removal doesn't shift it.
  HARNESS_CHECK_EQ(step.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Removed, .index = 1, .count = 1},
                                        {.kind = Change::Kind::Changed, .index = 0, .count = 1}}));
}

HARNESS_TEST(streamed_tokens_change_one_item_and_a_resync_bringing_the_same_rows_changes_nothing) {
  Session session;
  Follower list;
  list.follow(session.start());
  std::vector<Json> rows;
  for (link_client::digest::Seq n = 1; n <= 200; ++n)
    rows.push_back(closed_turn(n * 2, {n * 2 + 1}));
  list.follow(session.on_snapshot(snapshot(rows)));
  const std::vector<std::uint64_t> ids = ids_of(*session.screen());
  // Each delta keeps the 200 closed rows and replaces what follows. Token 0 finds nothing there
  // and inserts item 200; tokens 1 to 4 change that item. The versions run from 1 to 5, so the
  // closing delta below is version 6.
  for (int token = 0; token < 5; ++token) {
    Json open = open_turn("streaming" + std::to_string(token));
    const Step step = session.on_delta(delta(static_cast<std::uint64_t>(token) + 1, 200, {open}));
    list.follow(step);
    const Change::Kind kind = token == 0 ? Change::Kind::Inserted : Change::Kind::Changed;
    HARNESS_CHECK_EQ(step.screen_changes,
                     (std::vector<Change>{{.kind = kind, .index = 200, .count = 1}}));
  }
  const std::uint64_t open_id = (*session.screen())[200].id;
  // The open turn closes: still its item.
  Step closed = session.on_delta(delta(6, 200, {closed_turn(500, {501})}));
  list.follow(closed);
  HARNESS_CHECK_EQ((*closed.screen)[200].id, open_id);
  rows.push_back(closed_turn(500, {501}));

  // Held so that the checks below can compare pointers: a resync that changes nothing must hand
  // out the same Screen object, not merely an equal one.
  const std::shared_ptr<const Screen> before = session.screen();
  for (const bool flagged : {false, true}) {
    const Step again = session.on_snapshot(snapshot(rows, flagged));
    list.follow(again);
    HARNESS_CHECK(again.screen_changes.empty() && again.screen_batch.empty(),
                  flagged ? "flagged" : "merged");
    HARNESS_CHECK(again.screen == before, "the same screen, not a copy");
  }
  // A repair that changes one row changes one item.
  rows[50] = closed_turn(102, {103, 104});
  // rows[50] was built with n = 51, so its key is 102 and its entry 103. The repair keeps the key
  // and adds 104, so item 50 changes and keeps its id.
  const Step repaired = session.on_snapshot(snapshot(rows, true));
  list.follow(repaired);
  HARNESS_CHECK_EQ(repaired.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Changed, .index = 50, .count = 1}}));
  // The 200 ids from before the streaming, then the id the open turn was given, which the closed
  // turn 500 still carries.
  std::vector<std::uint64_t> expected = ids;
  expected.push_back(open_id);
  HARNESS_CHECK_EQ(ids_of(*repaired.screen), expected);
  const Step idle = session.on_reconnect();
  list.follow(idle);
  HARNESS_CHECK(idle.screen_changes.empty() && idle.screen == repaired.screen);
}

HARNESS_TEST(a_row_rewritten_as_another_turn_is_another_item) {
  Session session;
  Follower list;
  list.follow(session.start());
  list.follow(session.on_delta(delta(1, 0, {closed_turn(1, {2}), closed_turn(9, {10})})));
  const std::vector<std::uint64_t> ids = ids_of(*session.screen());
  // Keeps row 0 and puts turn 13 where turn 9 stood. The place is the same but the key is not, so
  // the old id must not pass to the new row.
  const Step step = session.on_delta(delta(2, 1, {closed_turn(13, {14})}));
  list.follow(step);
  HARNESS_CHECK_EQ((*step.screen)[0].id, ids[0]);
  HARNESS_CHECK((*step.screen)[1].id != ids[1]);
  // Both changes name index 1: once turn 9 is removed the list has one item, and turn 13 is
  // inserted at its end.
  HARNESS_CHECK_EQ(step.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Removed, .index = 1, .count = 1},
                                        {.kind = Change::Kind::Inserted, .index = 1, .count = 1}}));
}

// A failed send leaves pending() but keeps its item, its text and its id. From there it either
// goes back to sending, by a send with the same msg_id, or is removed by dismiss().
HARNESS_TEST(a_failed_send_stays_on_the_screen_until_dismissed_or_sent_again) {
  Session session;
  Follower list;
  list.follow(session.start());
  const Sent a = session.send("a");
  list.follow(a.step);
  const Sent b = session.send("b");
  list.follow(b.step);
  const std::uint64_t a_id = (*b.step.screen)[0].id;
  const Step failed = session.send_failed(a.msg_id);
  list.follow(failed);
  HARNESS_CHECK(session.pending().size() == 1);
  HARNESS_CHECK((*failed.screen)[0].kind == Kind::Failed);
  HARNESS_CHECK_EQ((*failed.screen)[0].text, "a");
  HARNESS_CHECK_EQ((*failed.screen)[0].id, a_id);
  HARNESS_CHECK_EQ(failed.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Changed, .index = 0, .count = 1}}));

  // Sent again: sending once more, the same item.
  const Sent again = session.send("a", a.msg_id);
  list.follow(again.step);
  HARNESS_CHECK((*again.step.screen)[0].kind == Kind::Sending);
  HARNESS_CHECK_EQ((*again.step.screen)[0].id, a_id);

  const Step failed_b = session.send_failed(b.msg_id);
  list.follow(failed_b);
  const Step not_failed = session.dismiss(a.msg_id);  // sending, not failed: nothing
  list.follow(not_failed);
  HARNESS_CHECK(not_failed.screen_changes.empty());
  // "a" is sending again at index 0 and must stay; only the failed "b" at index 1 goes.
  const Step dismissed = session.dismiss(b.msg_id);
  list.follow(dismissed);
  HARNESS_CHECK_EQ(dismissed.screen_changes,
                   (std::vector<Change>{{.kind = Change::Kind::Removed, .index = 1, .count = 1}}));
  HARNESS_CHECK_EQ(dismissed.screen->size(), std::size_t{1});
  const Step unknown = session.dismiss("nobody");
  list.follow(unknown);
  HARNESS_CHECK(unknown.screen_changes.empty());
}

HARNESS_TEST(a_screen_held_stays_exactly_as_it_was_while_the_session_goes_on) {
  Session session;
  (void)session.start();
  std::vector<Json> rows;
  for (link_client::digest::Seq n = 1; n <= 3000; ++n)
    rows.push_back(closed_turn(n * 2, {n * 2 + 1}));
  (void)session.on_snapshot(snapshot(rows));
  const std::shared_ptr<const Screen> held = session.screen();
  // Taken before the session goes on, as the reference the held screen is compared with
  // afterwards.
  const std::vector<ShownItem> copy = test_support::shown_of(*held);
  (void)session.send("typed");
  (void)session.on_delta(delta(1, 1000, {closed_turn(7001, {7002})}));
  (void)session.on_snapshot(snapshot({closed_turn(1, {2})}, true));
  // The flagged snapshot replaces all rows with turn 1, and the send "typed" still waits below it:
  // two items, while the held screen keeps its 3000.
  HARNESS_CHECK(session.screen()->size() == 2);
  HARNESS_CHECK(test_support::shown_of(*held) == copy);
  // Reads the held screen both ways, by index and through items(), which must agree on every item
  // after the session has moved on.
  for (std::size_t i = 0; i < held->size(); ++i) {
    HARNESS_CHECK_EQ((*held)[i].text, held->items()[i].text);
  }
}

// Runs 4 seeds of 400 steps each. The follower checks both forms of changes and the uniqueness of
// ids at every step, and the loop compares the row texts with the view.
HARNESS_TEST(random_documents_keep_both_lists_in_step_with_ids_kept_by_key) {
  // Fixed seeds make a failure repeatable; `where` names the seed and the step it came at.
  for (const std::uint64_t seed : {1U, 2U, 3U, 4U}) {
    Session session;
    Follower list;
    list.follow(session.start());
    store_test_support::DocumentStream stream(seed);
    for (int i = 0; i < 400; ++i) {
      // The stream is told how many rows the view holds now, so each document is drawn for the
      // session's present state and can't be generated ahead of the loop.
      const store_test_support::Step next = stream.next(session.view().turns().size());
      // The ids of the rows with a key, before.
      std::map<std::string, std::uint64_t> by_key;
      // Holding the pointer keeps the old screen alive through the call, so its address can't be
      // reused and the comparison at the end of the loop is sound.
      const std::shared_ptr<const Screen> before = session.screen();
      Step step;
      switch (next.kind) {
        case store_test_support::Step::Kind::Delta: step = session.on_delta(next.text); break;
        case store_test_support::Step::Kind::Snapshot: step = session.on_snapshot(next.text); break;
        // next.text is the msg_id in both send cases: here the session is given it instead of
        // choosing one, so that a later document or failure can name the same send.
        case store_test_support::Step::Kind::NoteSend:
          step = session.send("text of " + next.text, next.text).step;
          break;
        case store_test_support::Step::Kind::ForgetSend:
          step = session.send_failed(next.text);
          break;
      }
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(i);
      list.follow(step, where);
      HARNESS_CHECK(step.screen == session.screen(), where);
      // Rows first, as the view holds them, then the sends.
      const auto rows = session.view().turns();
      // Has to come before the loop below, which indexes the screen by row number.
      HARNESS_CHECK(step.screen->size() >= rows.size(), where);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        HARNESS_CHECK_EQ((*step.screen)[r].text, rows[r].text(), where);
      }
      // An empty change list promises the very same Screen object, so a caller may compare
      // pointers to see whether anything changed.
      if (step.screen_changes.empty()) HARNESS_CHECK(step.screen == before, where);
    }
  }
}

// Tests the checkers themselves: a replayer that accepted anything would let every other test here
// pass.
HARNESS_TEST(the_replayers_refuse_changes_that_do_not_lead_to_the_screen) {
  Session session;
  Follower list;
  list.follow(session.start());
  list.follow(session.on_delta(delta(1, 0, {closed_turn(1, {2}), closed_turn(3, {4})})));
  const Sent sent = session.send("x");
  list.follow(sent.step);
  // Turn 1, turn 3 and the sending item "x". The echo turns item 2 into a row, so the one right
  // change is index 2, Changed.
  const std::vector<ShownItem> before = list.in_order;
  const Step echoed = session.on_delta(delta(2, 2, {echoing_turn(5, sent.msg_id)}));
  const Screen& after = *echoed.screen;
  // The right changes first, then each made wrong in one way.
  std::vector<ShownItem> shown = before;
  HARNESS_CHECK_EQ(test_support::replay_changes(echoed.screen_changes, shown, after), std::nullopt);
  // The first leaves item 2 as the old sending item, the second updates item 1 and also leaves 2
  // stale, and the third covers items 2 and 3 of a list that has only three.
  const std::vector<std::vector<Change>> wrong_in_order{
      {},                                                         // nothing done
      {{.kind = Change::Kind::Changed, .index = 1, .count = 1}},  // another item
      {{.kind = Change::Kind::Changed, .index = 2, .count = 2}},  // out of range
  };
  for (std::size_t i = 0; i < wrong_in_order.size(); ++i) {
    // The replay edits its list, so each wrong case starts again from the list before the step.
    shown = before;
    HARNESS_CHECK(test_support::replay_changes(wrong_in_order[i], shown, after).has_value(),
                  "wrong change list " + std::to_string(i));
  }
  std::vector<ShownItem> batched = before;
  HARNESS_CHECK_EQ(test_support::replay_batch(echoed.screen_batch, batched, after), std::nullopt);
  // The two middle batches name the right item, 2, but name it twice, which must be refused even
  // though the resulting list might look right.
  const std::vector<ScreenBatch> wrong_batches{
      {},                                                                // nothing done
      {.removed = {2}, .inserted = {}, .reloaded = {2}, .moved = {}},    // removed and reloaded
      {.removed = {}, .inserted = {}, .reloaded = {2, 2}, .moved = {}},  // named twice
      {.removed = {}, .inserted = {}, .reloaded = {1}, .moved = {}},     // another item
  };
  for (std::size_t i = 0; i < wrong_batches.size(); ++i) {
    batched = before;
    HARNESS_CHECK(test_support::replay_batch(wrong_batches[i], batched, after).has_value(),
                  "wrong batch " + std::to_string(i));
  }
}

}  // namespace link_session::screen_tests

namespace {

namespace tests = link_session::screen_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_failed_send_stays_on_the_screen_until_dismissed_or_sent_again_test,
    &tests::a_row_rewritten_as_another_turn_is_another_item_test,
    &tests::a_screen_held_stays_exactly_as_it_was_while_the_session_goes_on_test,
    &tests::a_send_shows_a_sending_item_and_its_echo_takes_its_id_in_place_test,
    &tests::an_echo_inside_a_row_already_shown_leaves_it_its_id_and_the_sending_item_goes_test,
    &tests::an_echo_that_lands_below_rows_missed_earlier_is_moved_and_changed_test,
    &tests::random_documents_keep_both_lists_in_step_with_ids_kept_by_key_test,
    &tests::
        streamed_tokens_change_one_item_and_a_resync_bringing_the_same_rows_changes_nothing_test,
    &tests::the_replayers_refuse_changes_that_do_not_lead_to_the_screen_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The tests reach the runner through the registry, so a new test needs its `_test` entry there, in
// its sorted place.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
