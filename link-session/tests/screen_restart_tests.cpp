// Unit tests of the screen's ids across a restart: a session opened again shows every item
// with the id it had (rows, the open turn, sends of the earlier run), the resync after it
// changes nothing on the screen, the echo of an earlier run's send takes its item's id, and
// the ids go on where the file left them, none it held handed out again.
#define HARNESS_MODULE "link_session::screen_restart_tests"

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"
#include "test_support/screen_replay.hpp"

namespace link_session::screen_restart_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using store_test_support::ScratchFolder;
using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::open_turn;
using test_support::snapshot;
using Kind = ScreenItem::Kind;

// A closed turn whose input carries the echo of `msg_id`.
Json echoing_turn(link_client::digest::Seq n, std::string_view msg_id) {
  Json row = closed_turn(n, {n * 10});
  row["entries"].push_back(echo_entry(msg_id));
  return row;
}

std::vector<std::uint64_t> ids_of(const Screen& screen) {
  std::vector<std::uint64_t> ids;
  for (const ScreenItem& item : screen.items()) ids.push_back(item.id);
  return ids;
}

// Each item as "id kind msg-id text", but from_earlier_run, which a restart sets.
std::vector<std::string> shown(const Screen& screen) {
  std::vector<std::string> items;
  for (const ScreenItem& item : screen.items()) {
    items.push_back(std::to_string(item.id) + " " + std::to_string(static_cast<int>(item.kind)) +
                    " " + std::string(item.msg_id) + " " + std::string(item.text));
  }
  return items;
}

}  // namespace

HARNESS_TEST(a_restarted_session_shows_every_item_with_its_id_and_its_resync_changes_nothing) {
  const ScratchFolder folder("screen-restart");
  const fs::path file = folder / "session.db";
  std::vector<Json> rows{closed_turn(1, {2}), closed_turn(3, {4})};
  std::vector<std::string> before;
  std::string waiting;
  std::uint64_t sending_id = 0;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    (void)session.on_delta(delta(1, 0, rows));
    const Sent echoed = session.send("echoed");
    waiting = session.send("waiting").msg_id;
    const std::uint64_t echoed_id = (*echoed.step.screen)[2].id;
    rows.push_back(echoing_turn(5, echoed.msg_id));
    (void)session.on_delta(delta(2, 2, {rows.back()}));
    rows.push_back(open_turn("a"));
    (void)session.on_delta(delta(3, 3, {rows.back()}));
    (void)session.flush();
    before = shown(*session.screen());
    // T1, T3, the echo (with its send's id), the open turn, the send waiting.
    HARNESS_CHECK_EQ(before.size(), 5U);
    HARNESS_CHECK_EQ((*session.screen())[2].id, echoed_id);
    HARNESS_CHECK((*session.screen())[4].kind == Kind::Sending);
    sending_id = (*session.screen())[4].id;
  }  // the session dropped: the file holds what every call saved
  Session session = HARNESS_CHECK_OK(Session::open(file));
  const Step started = session.start();
  HARNESS_CHECK_EQ(shown(*started.screen), before);
  HARNESS_CHECK((*started.screen)[4].from_earlier_run);

  // The resync brings the same rows back, merged or replacing them: nothing changes.
  for (const bool flagged : {false, true}) {
    const Step resynced = session.on_snapshot(snapshot(rows, flagged));
    HARNESS_CHECK(resynced.screen_changes.empty(), flagged ? "flagged" : "merged");
    HARNESS_CHECK(resynced.screen_batch.empty(), flagged ? "flagged" : "merged");
    HARNESS_CHECK_EQ(shown(*resynced.screen), before);
  }

  // The open turn closes and keeps its id; the echo of the earlier run's send takes its
  // item's id, in place.
  std::vector<test_support::ShownItem> list = test_support::shown_of(*session.screen());
  const Step closed = session.on_delta(delta(4, 3, {closed_turn(7, {8})}));
  HARNESS_CHECK_EQ(test_support::replay_changes(closed.screen_changes, list, *closed.screen),
                   std::nullopt);
  HARNESS_CHECK_EQ(ids_of(*closed.screen), ids_of(*started.screen));
  const Step echo = session.on_delta(delta(5, 4, {echoing_turn(9, waiting)}));
  HARNESS_CHECK_EQ(test_support::replay_changes(echo.screen_changes, list, *echo.screen),
                   std::nullopt);
  HARNESS_CHECK_EQ(echo.screen->size(), 5U);
  HARNESS_CHECK_EQ((*echo.screen)[4].msg_id, waiting);
  HARNESS_CHECK_EQ((*echo.screen)[4].id, sending_id);
  HARNESS_CHECK_EQ(test_support::repeated_id(*echo.screen), std::nullopt);
}

HARNESS_TEST(a_row_brought_above_the_open_turn_leaves_it_its_id_in_the_run_and_after_it) {
  const ScratchFolder folder("screen-open-turn");
  const fs::path file = folder / "session.db";
  std::vector<std::uint64_t> ids;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    (void)session.on_delta(delta(1, 0, {closed_turn(2, {3}), open_turn("a")}));
    const std::uint64_t open_id = (*session.screen())[1].id;
    // A snapshot brings a row missed before the rows held; the open turn is as it was.
    for (const bool flagged : {false, true}) {
      const Step step = session.on_snapshot(snapshot(
          {test_support::null_input_turn(1), closed_turn(2, {3}), open_turn("a")}, flagged));
      HARNESS_CHECK_EQ(step.screen->size(), 3U);
      HARNESS_CHECK_EQ((*step.screen)[2].id, open_id, flagged ? "flagged" : "merged");
      HARNESS_CHECK(step.screen_batch.reloaded.empty(), flagged ? "flagged" : "merged");
    }
    (void)session.flush();
    ids = ids_of(*session.screen());
  }
  const Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(ids_of(*session.screen()), ids);
}

HARNESS_TEST(of_rows_that_drifted_to_share_a_key_the_row_kept_as_it_was_keeps_its_id) {
  const ScratchFolder folder("screen-same-key");
  const fs::path file = folder / "session.db";
  std::vector<std::uint64_t> ids;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    const Step drifted =
        session.on_delta(delta(1, 0, {closed_turn(4, {5}), closed_turn(4, {6}), open_turn("a")}));
    HARNESS_CHECK(drifted.resync);
    const std::uint64_t kept = (*drifted.screen)[1].id;
    // The repair keeps the second row of the key as it was, and the open turn.
    const Step repaired = session.on_snapshot(snapshot({closed_turn(4, {6}), open_turn("a")}));
    HARNESS_CHECK_EQ(repaired.screen->size(), 2U);
    HARNESS_CHECK_EQ((*repaired.screen)[0].id, kept);
    ids = ids_of(*repaired.screen);
  }
  const Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(ids_of(*session.screen()), ids);
}

HARNESS_TEST(ids_go_on_after_a_restart_where_the_file_left_them_and_none_it_held_comes_again) {
  const ScratchFolder folder("screen-restart-ids");
  const fs::path file = folder / "session.db";
  std::set<std::uint64_t> saved;
  std::uint64_t lost = 0;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    (void)session.on_delta(delta(1, 0, {closed_turn(1, {2})}));
    const Sent sent = session.send("echoed");
    // Its echo takes the send's id; the counter goes on past it.
    const Step echoed = session.on_delta(delta(2, 1, {echoing_turn(3, sent.msg_id)}));
    for (const ScreenItem& item : echoed.screen->items()) saved.insert(item.id);
    HARNESS_CHECK_EQ(saved.size(), 2U);
    // A send given up: its item's id is in no row or send the file holds, but the counter
    // the file holds is past it.
    const Sent dropped = session.send("dropped");
    const Step failed = session.send_failed(dropped.msg_id);
    HARNESS_CHECK((*failed.screen)[2].kind == Kind::Failed);
    saved.insert((*failed.screen)[2].id);
    // A new open turn, which waits in memory for the next save: its id is in no file.
    const Step streamed = session.on_delta(delta(3, 2, {open_turn("lost")}));
    HARNESS_CHECK_EQ(streamed.screen->size(), 4U);
    lost = (*streamed.screen)[2].id;
    HARNESS_CHECK(!saved.contains(lost));
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  const Step started = session.start();
  HARNESS_CHECK_EQ(started.screen->size(), 2U);  // the open turn was never saved
  for (const ScreenItem& item : started.screen->items()) {
    HARNESS_CHECK(saved.contains(item.id), "a row that kept its id");
  }
  // The resync brings the open turn back: it takes the next id, the one it had.
  const Step streamed = session.on_delta(delta(3, 2, {open_turn("again")}));
  HARNESS_CHECK_EQ((*streamed.screen)[2].id, lost);
  const Sent sent = session.send("new");
  HARNESS_CHECK_EQ(sent.step.screen->size(), 4U);
  const std::uint64_t sending = (*sent.step.screen)[3].id;
  HARNESS_CHECK(!saved.contains(sending) && sending != lost, "the send's id");
}

}  // namespace link_session::screen_restart_tests

namespace {

namespace tests = link_session::screen_restart_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_restarted_session_shows_every_item_with_its_id_and_its_resync_changes_nothing_test,
    &tests::a_row_brought_above_the_open_turn_leaves_it_its_id_in_the_run_and_after_it_test,
    &tests::ids_go_on_after_a_restart_where_the_file_left_them_and_none_it_held_comes_again_test,
    &tests::of_rows_that_drifted_to_share_a_key_the_row_kept_as_it_was_keeps_its_id_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
