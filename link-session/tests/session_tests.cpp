// Unit tests of Session: the sync policy case by case (when a snapshot is asked for, merge or
// replace), sends and their echoes, change lists that keep a list on screen in step, and a
// session kept in a file across runs, a store of the first schema included.
#define HARNESS_MODULE "link_session::session_tests"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "link_store/store.hpp"
#include "schema_1_fixture.hpp"
#include "session_file.hpp"
#include "support/store_test_support.hpp"
#include "test_support/change_replay.hpp"
#include "test_support/rows.hpp"

// How check reports show a change and a pending send.
namespace link_client::digest {
// Drives Session through its public calls and compares the returned Step, the rows and the pending
// sends with what the documents should lead to. Small helpers build the delta and snapshot texts
// as JSON, and replay applies a change list to the rows last shown and compares them with the
// view. The tests that use a file end one Session before opening the next on it, then check what
// came back against what the first one held. main passes the registered tests to the harness.
std::ostream& operator<<(std::ostream& out, const RowChange& change) {
  constexpr std::array names{"Reset", "Removed", "Inserted", "Changed"};
  return out << names.at(static_cast<std::size_t>(change.kind)) << '(' << change.index << ", "
             << change.count << ')';
}
}  // namespace link_client::digest

namespace link_session {
std::ostream& operator<<(std::ostream& out, const PendingSend& send) {
  return out << '{' << send.msg_id << ", \"" << send.text << "\", "
             << (send.from_earlier_run ? "earlier run" : "this run") << '}';
}
}  // namespace link_session

namespace link_session::session_tests {

namespace {

using test_support::delta;
using test_support::snapshot;

namespace fs = std::filesystem;
using link_client::digest::Json;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using link_client::digest::Seq;
using store_test_support::ScratchFolder;
using test_support::closed_turn;
using test_support::echo_entry;
using test_support::open_turn;

// A closed turn n whose entries are seq n+1 and the echo of `msg_id`.
Json echo_turn(Seq n, std::string_view msg_id) {
  Json row = closed_turn(n, {n + 1});
  row["entries"].push_back(echo_entry(msg_id));
  return row;
}

// The change list for rows shown afresh: start() gives it with the present row count, and so does
// a snapshot that replaces the rows instead of merging.
RowChanges reset(std::size_t rows) {
  return {RowChange{.kind = RowChange::Kind::Reset, .index = 0, .count = rows}};
}

std::vector<std::string> texts(const Session& session) {
  return test_support::texts_of(session.view());
}

// The rows in the form texts() gives for a session, so that expected and held rows compare as
// plain strings.
std::vector<std::string> texts_of_rows(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) out.push_back(row.dump());
  return out;
}

// A copy, because pending() is a span into the session's own list, which a later call may replace
// and which ends with the session.
std::vector<PendingSend> pending(const Session& session) {
  return {session.pending().begin(), session.pending().end()};
}

// Whether a row of `view` holds an echo of `msg_id`.
bool holds_echo(const link_client::digest::DigestView& view, std::string_view msg_id) {
  for (const link_client::digest::Row& row : view.turns()) {
    for (std::size_t echo = 0; echo < row.echo_count(); ++echo) {
      if (row.echo_msg_id(echo) == msg_id) return true;
    }
  }
  return false;
}

// What pending() holds, worked out from the calls alone: a send is pending from its first
// send until, after a call, the rows hold its echo (once seen, it is delivered for good), or
// until it is forgotten.
struct PendingModel {
  std::vector<std::string> pending;
  std::set<std::string> settled;

  void sent(const std::string& msg_id, const link_client::digest::DigestView& view) {
    if (std::ranges::find(pending, msg_id) != pending.end() || settled.contains(msg_id)) return;
    if (holds_echo(view, msg_id)) {
      settled.insert(msg_id);
    } else {
      pending.push_back(msg_id);
    }
  }
  void forgotten(const std::string& msg_id) {
    std::erase(pending, msg_id);
    settled.erase(msg_id);
  }
  void settle(const link_client::digest::DigestView& view) {
    std::erase_if(pending, [&](const std::string& msg_id) {
      return holds_echo(view, msg_id) && settled.insert(msg_id).second;
    });
  }
};

// The schema-1 store file (made by the store before sessions existed), copied to `file`.
void write_schema_1_store(const fs::path& file) {
  // Binary mode keeps the bytes as they are on systems that translate line ends. The stream closes
  // when this function returns, so the file is complete before a session opens it.
  std::ofstream out(file, std::ios::binary);
  const std::span<const unsigned char> bytes = schema_1_fixture();
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The schema version a store file says it has.
int schema_version(const fs::path& file) {
  sqlite3* db = nullptr;
  // Stays -1 when opening, preparing or stepping fails, so the caller's comparison fails with a
  // number no schema has.
  int version = -1;
  // Read-only, so that looking at the version neither creates a missing file nor changes the one
  // under test.
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      version = sqlite3_column_int(statement, 0);
    }
    // Does nothing for a null statement, as after a failed prepare. It has to come before
    // sqlite3_close, which refuses to close a connection with statements still open.
    sqlite3_finalize(statement);
  }
  // Called after a failed open as well, since SQLite usually hands out a handle even then.
  sqlite3_close(db);
  return version;
}

}  // namespace

// ---- when a snapshot is asked for ----------------------------------------------------------

HARNESS_TEST(each_document_asks_for_a_snapshot_exactly_when_the_policy_says) {
  // One document and what it should lead to. resync and error are separate because a gap or a
  // drift asks for a snapshot without being an error, while a text that does not read is both.
  struct Case {
    std::string_view name;
    bool is_snapshot;
    std::string text;
    bool resync;
    bool error;
    std::size_t rows_after;
  };
  // Each case starts from the rows T1 (seq 1, 2) and the open turn, version 2: cursor 2.
  const std::vector<Case> cases{
      {"an applied delta", false, delta(3, 1, {closed_turn(3, {4})}), false, false, 2},
      {"a delta past the last row", false, delta(3, 5, {closed_turn(9, {10})}), true, false, 2},
      {"a delta that does not read", false, "{\"version\":", true, true, 2},
      {"a delta that leaves two rows with one key", false, delta(3, 1, {closed_turn(1, {2})}), true,
       false, 2},
      {"a delta that leaves numbers going down", false, delta(3, 2, {closed_turn(0, {1})}), true,
       false, 3},
      {"an idle snapshot", true, snapshot({closed_turn(1, {2})}), false, false, 1},
      {"a snapshot that does not read", true, "[", true, true, 2},
      {"a snapshot without turns", true, "{}", true, true, 2},
  };
  for (const Case& c : cases) {
    // A new session for each case: one left drifted would keep quiet at the next inconsistent
    // delta and would replace at the next snapshot, so the cases would depend on their order.
    Session session;
    (void)session.start();
    const Step before = session.on_delta(delta(2, 0, {closed_turn(1, {2}), open_turn("a")}));
    HARNESS_CHECK(!before.resync && !before.error, c.name);
    // Taken before the document is applied, both to show that an error leaves the rows alone and
    // as the list the changes are replayed on.
    const std::vector<std::string> shown_before = texts(session);
    const Step step = c.is_snapshot ? session.on_snapshot(c.text) : session.on_delta(c.text);
    HARNESS_CHECK_EQ(step.resync, c.resync, c.name);
    HARNESS_CHECK_EQ(step.error.has_value(), c.error, c.name);
    // A Step carries a cursor only together with resync. It is 2 in each of those cases, also
    // where the delta has put T1 or T0 into the rows.
    HARNESS_CHECK_EQ(step.cursor, c.resync ? std::optional<Seq>(2) : std::nullopt, c.name);
    HARNESS_CHECK_EQ(session.view().turns().size(), c.rows_after, c.name);
    // No case notes a send, so pending() has nothing to change, and without a file there is
    // nothing to save.
    HARNESS_CHECK(!step.save_error && !step.pending_changed, c.name);
    // The row count alone would miss a row altered by a document that was then refused, so the
    // texts are compared too.
    if (c.error) HARNESS_CHECK_EQ(texts(session), shown_before, c.name);
    std::vector<std::string> shown = shown_before;
    HARNESS_CHECK_EQ(test_support::replay(step.changes, shown, session.view()), std::nullopt,
                     c.name);
  }
}

HARNESS_TEST(start_and_reconnect_ask_for_a_snapshot_with_the_cursor_held) {
  Session session;
  // With no rows yet the Reset counts 0 and there is no cursor to give, but the snapshot is asked
  // for all the same.
  const Step first = session.start();
  HARNESS_CHECK_EQ(first.changes, reset(0));
  HARNESS_CHECK(first.resync && !first.pending_changed && !first.error && !first.save_error);
  HARNESS_CHECK_EQ(first.cursor, std::nullopt);
  (void)session.on_delta(delta(1, 0, {closed_turn(1, {2}), closed_turn(3, {7}), open_turn("a")}));
  // Unlike start(), a reconnect gives no Reset: the list on screen is still right and only the
  // gateway has to be asked.
  const Step reconnect = session.on_reconnect();
  HARNESS_CHECK(reconnect.resync && reconnect.changes.empty());
  // T3 ends at seq 7, and the open turn behind it does not move the cursor.
  HARNESS_CHECK_EQ(reconnect.cursor, std::optional<Seq>(7));
  HARNESS_CHECK_EQ(session.cursor(), std::optional<Seq>(7));
  // start() may be called again in a running session. It changes no row and only tells a new list
  // to show the three that are there.
  const Step again = session.start();
  HARNESS_CHECK_EQ(again.changes, reset(3));
  HARNESS_CHECK_EQ(again.cursor, std::optional<Seq>(7));
}

// ---- merge or replace --------------------------------------------------------------------

HARNESS_TEST(after_drift_the_next_snapshot_replaces_the_rows_and_keeps_the_sends) {
  Session session;
  (void)session.start();
  // Sent before any row arrives, so that the replacement further down has a noted send to keep.
  const Sent sent = session.send("hello");
  (void)session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")}));
  // A lost delta: this one brings T1 again, so the rows hold its key twice.
  const Step drifted = session.on_delta(delta(3, 1, {closed_turn(1, {2})}));
  // The delta itself was applied and is no error; on_delta finds the doubled key afterwards
  // through inconsistency() and sets the flag.
  HARNESS_CHECK(drifted.resync && session.drifted());
  HARNESS_CHECK_EQ(drifted.cursor, std::optional<Seq>(2));
  // A later delta that reads well asks for no second snapshot while the first is awaited.
  const Step while_drifted = session.on_delta(delta(4, 2, {open_turn("b")}));
  // on_delta only ever sets the flag. T1 is still there twice, and it takes a snapshot to clear
  // it.
  HARNESS_CHECK(!while_drifted.resync && session.drifted());

  // The snapshot would merge into the same drifted rows (T1 twice); it replaces them.
  const std::vector<Json> truth{closed_turn(1, {2}), echo_turn(3, sent.msg_id), open_turn("c")};
  const Step replaced = session.on_snapshot(snapshot(truth));
  // While drifted, on_snapshot skips the merge and replaces straight away, so the list is one
  // Reset over the three rows of the snapshot.
  HARNESS_CHECK_EQ(replaced.changes, reset(3));
  HARNESS_CHECK(!replaced.resync && !replaced.error && !session.drifted());
  HARNESS_CHECK_EQ(texts(session), texts_of_rows(truth));
  HARNESS_CHECK_EQ(session.view().version(), 4U);
  // An echo ends the pending state but not the note: the msg-id stays noted, and the row that
  // holds it is still known as this session's own echo.
  HARNESS_CHECK(session.view().is_noted(sent.msg_id));
  HARNESS_CHECK(session.view().is_own_echo(session.view().turns()[1]));
  HARNESS_CHECK(replaced.pending_changed && session.pending().empty());

  // Once replaced, snapshots merge again.
  const Step idle = session.on_snapshot(snapshot(truth));
  // The same text again gives no changes, whereas a replacement would have given another Reset.
  // That shows the flag was cleared.
  HARNESS_CHECK(idle.changes.empty() && !idle.resync && !idle.error);
}

HARNESS_TEST(a_merge_that_leaves_the_rows_inconsistent_is_replaced_at_once_by_the_same_text) {
  Session session;
  (void)session.start();
  (void)session.on_delta(delta(1, 0, {closed_turn(1, {2}), closed_turn(10, {11})}));
  // Not drifted beforehand, so on_snapshot takes the other path: it merges first and replaces only
  // when the merged rows turn out inconsistent.
  HARNESS_CHECK(!session.drifted());
  // Merged, T5 would come after T10: numbers going down. The snapshot alone is the truth.
  const std::vector<Json> truth{closed_turn(1, {2}), closed_turn(5, {6})};
  const Step step = session.on_snapshot(snapshot(truth));
  // Only the list of the replacement is handed out. That of the merge is dropped, since it leads
  // to rows the view no longer holds.
  HARNESS_CHECK_EQ(step.changes, reset(2));
  // Both attempts happen inside one call, so the caller never sees the inconsistent rows and need
  // not fetch another snapshot.
  HARNESS_CHECK(!step.resync && !step.error && !session.drifted());
  HARNESS_CHECK_EQ(texts(session), texts_of_rows(truth));
  HARNESS_CHECK_EQ(session.view().inconsistency(), std::nullopt);
}

// ---- sends ---------------------------------------------------------------------------------

HARNESS_TEST(sends_are_pending_with_their_texts_until_echoed_or_forgotten) {
  Session session;
  (void)session.start();
  const Sent first = session.send("hello");
  const Sent second = session.send("again");
  // Both ids share the device id and differ in the counter: the first ends in "-0", the second in
  // "-1".
  HARNESS_CHECK(!first.msg_id.empty() && first.msg_id != second.msg_id);
  HARNESS_CHECK(first.step.pending_changed && !first.step.error && !first.step.resync);
  HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{first.msg_id, "hello", false},
                                                               {second.msg_id, "again", false}}));

  // The echo of the first arrives in the open turn.
  Json open = open_turn("a");
  // An echo counts wherever it stands, in an open turn as much as in a closed one.
  open["entries"].push_back(echo_entry(first.msg_id));
  const Step echoed = session.on_delta(delta(1, 0, {closed_turn(1, {2}), open}));
  HARNESS_CHECK(echoed.pending_changed);
  HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{second.msg_id, "again", false}}));
  // A newer version with the same rows works out the same pending list, and refresh_pending
  // reports a change only when the lists differ.
  const Step same = session.on_delta(delta(2, 0, {closed_turn(1, {2}), open}));
  HARNESS_CHECK(!same.pending_changed);

  const Step failed = session.send_failed(second.msg_id);
  HARNESS_CHECK(failed.pending_changed && session.pending().empty());
  // A failed send loses its note altogether, unlike an echoed one.
  HARNESS_CHECK(!session.view().is_noted(second.msg_id));
  // An id that is not noted is passed over without an error, so a transport may report the same
  // failure twice.
  const Step unknown = session.send_failed("never-sent");
  HARNESS_CHECK(!unknown.pending_changed && !unknown.error);
}

HARNESS_TEST(a_send_is_settled_by_its_first_echo_and_stays_settled_when_the_echo_goes) {
  Session session;
  (void)session.start();
  for (const char* id : {"a", "b", "c", "d"}) (void)session.send(std::string("text ") + id, id);
  struct Case {
    std::string_view name;
    bool snapshot;
    std::string text;
    std::vector<std::string> pending;
  };
  const Json echo_a = echo_turn(1, "a");
  const Case cases[] = {
      {"echoes of a and, twice, b arrive",
       false,
       delta(1, 0,
             {echo_a, closed_turn(3, {4}), echo_turn(5, "b"), echo_turn(7, "b"), open_turn("x")}),
       {"c", "d"}},
      {"the later echo of b goes; the earlier holds it",
       false,
       delta(2, 3, {closed_turn(7, {8}), open_turn("x")}),
       {"c", "d"}},
      {"another device's echo arrives",
       false,
       delta(3, 4, {echo_turn(9, "z"), open_turn("x")}),
       {"c", "d"}},
      {"the row holding b's echo is rewritten without it",
       false,
       delta(4, 2, {closed_turn(5, {6}), closed_turn(7, {8}), echo_turn(9, "z")}),
       {"c", "d"}},
      {"a merge overwrites the first row, a's echo, in place",
       true,
       snapshot({closed_turn(1, {2})}),
       {"c", "d"}},
      {"a merge appends c's echo", true, snapshot({echo_turn(11, "c")}), {"d"}},
      {"a merge brings a's echo back to the first row", true, snapshot({echo_a}), {"d"}},
      {"a delta drops every row", false, delta(5, 0, {}), {"d"}},
      {"a flagged snapshot replaces them with d's echo alone",
       true,
       snapshot({echo_turn(13, "d")}, true),
       {}},
      {"another replaces it with no echo at all",
       true,
       snapshot({closed_turn(15, {16})}, true),
       {}},
  };
  std::vector<std::string> before = {"a", "b", "c", "d"};
  for (const Case& c : cases) {
    const Step step = c.snapshot ? session.on_snapshot(c.text) : session.on_delta(c.text);
    HARNESS_CHECK(!step.error, c.name);
    std::vector<std::string> ids;
    for (const PendingSend& send : session.pending()) ids.push_back(send.msg_id);
    HARNESS_CHECK_EQ(ids, c.pending, c.name);
    HARNESS_CHECK_EQ(step.pending_changed, ids != before, c.name);
    before = ids;
  }
  // Every one is still this client's: an echo of it that comes again is recognised.
  for (const char* id : {"a", "b", "c", "d"}) HARNESS_CHECK(session.view().is_noted(id), id);
}

HARNESS_TEST(sends_with_the_transports_ids_keep_their_place_when_sent_again) {
  Session session;
  const Sent a = session.send("one", "app-1");
  const Sent b = session.send("two", "app-2");
  HARNESS_CHECK_EQ(a.msg_id, "app-1");
  HARNESS_CHECK_EQ(b.msg_id, "app-2");
  const Sent again = session.send("one, edited", "app-1");
  HARNESS_CHECK_EQ(again.msg_id, "app-1");
  HARNESS_CHECK(again.step.pending_changed);
  HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{"app-1", "one, edited", false},
                                                               {"app-2", "two", false}}));
  // Refused, with nothing noted: an empty id, and ids no echo could carry.
  for (const std::string_view bad :
       {std::string_view(""), std::string_view("app-\xff"), std::string_view("app-\xed\xa0\x80")}) {
    const Sent refused = session.send("three", bad);
    HARNESS_CHECK(refused.step.error.has_value() && refused.msg_id.empty(), bad);
    HARNESS_CHECK_EQ(refused.step.error->code, ErrorCode::BadArgument, bad);
    HARNESS_CHECK(!refused.step.pending_changed, bad);
    HARNESS_CHECK(!session.view().is_noted(bad), bad);
  }
  HARNESS_CHECK_EQ(session.pending().size(), 2U);
}

HARNESS_TEST(the_change_lists_of_every_step_keep_a_list_in_step_with_the_rows) {
  for (const std::uint64_t seed : {1U, 2U, 3U}) {
    Session session;
    std::vector<std::string> shown;
    HARNESS_CHECK_EQ(test_support::replay(session.start().changes, shown, session.view()),
                     std::nullopt);
    store_test_support::DocumentStream stream(seed);
    PendingModel model;
    for (int i = 0; i < 400; ++i) {
      const store_test_support::Step next = stream.next(session.view().turns().size());
      Step step;
      switch (next.kind) {
        case store_test_support::Step::Kind::Delta: step = session.on_delta(next.text); break;
        case store_test_support::Step::Kind::Snapshot: step = session.on_snapshot(next.text); break;
        case store_test_support::Step::Kind::NoteSend:
          model.sent(next.text, session.view());
          step = session.send("text of " + next.text, next.text).step;
          break;
        case store_test_support::Step::Kind::ForgetSend:
          model.forgotten(next.text);
          step = session.send_failed(next.text);
          break;
      }
      model.settle(session.view());
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(i);
      HARNESS_CHECK_EQ(test_support::replay(step.changes, shown, session.view()), std::nullopt,
                       where);
      std::vector<std::string> ids;
      for (const PendingSend& send : session.pending()) ids.push_back(send.msg_id);
      HARNESS_CHECK_EQ(ids, model.pending, where);
      HARNESS_CHECK(!step.resync || step.cursor == session.view().cursor(), where);
      // A snapshot that read well leaves consistent rows, unless the gateway's own are not.
    }
  }
}

// ---- in a file -----------------------------------------------------------------------------

HARNESS_TEST(a_send_is_saved_before_it_is_returned_and_ids_stay_unique_across_runs) {
  const ScratchFolder folder("send-saved");
  const fs::path file = folder / "session.db";
  std::string first_id;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    HARNESS_CHECK(session.has_file());
    (void)session.start();
    (void)session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")}));
    const Sent sent = session.send("hello");
    // note() saves before send() returns, so no save_error means the send and its text are in the
    // file by now.
    HARNESS_CHECK(!sent.step.save_error);
    first_id = sent.msg_id;
  }  // the app stops right after send returned
  Session session = HARNESS_CHECK_OK(Session::open(file));
  // open() takes every send the file has noted as one of an earlier run, which sets the flag to
  // true.
  HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{first_id, "hello", true}}));
  HARNESS_CHECK_EQ(session.view().turns().size(), 2U);
  const Step start = session.start();
  HARNESS_CHECK_EQ(start.changes, reset(2));
  // The list was already worked out in open(), so start() reports pending sends as changed
  // whenever there are some; otherwise a new screen would not learn of them.
  HARNESS_CHECK(start.resync && start.pending_changed);
  HARNESS_CHECK_EQ(start.cursor, std::optional<Seq>(2));
  const Sent next = session.send("next");
  // The counter is saved with the send: the first run used 0 and stored 1, so this run goes on
  // from 1.
  HARNESS_CHECK(next.msg_id != first_id);
  // 33 characters are the 32 digits of the device id and the dash.
  HARNESS_CHECK_EQ(next.msg_id.substr(0, 33), first_id.substr(0, 33));  // the same device
  // Sent again in this run, the earlier send's fate is known again.
  (void)session.send("hello", first_id);
  // Sending under a known id takes it off the list of earlier sends, so its flag turns false while
  // it stays in first place.
  HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{first_id, "hello", false},
                                                               {next.msg_id, "next", false}}));
}

HARNESS_TEST(a_send_of_an_earlier_run_is_settled_by_the_echo_the_first_snapshot_brings) {
  const ScratchFolder folder("earlier-run");
  const fs::path file = folder / "session.db";
  std::string lost;
  std::string delivered;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    delivered = session.send("got through").msg_id;
    lost = session.send("never left").msg_id;
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  // Neither send can be settled from the file alone, as it holds no row with an echo.
  HARNESS_CHECK_EQ(session.pending().size(), 2U);
  (void)session.start();
  const Step step = session.on_snapshot(snapshot({echo_turn(1, delivered)}));
  HARNESS_CHECK(step.pending_changed);
  // The snapshot brings only one echo. The other send stays pending with its flag, because its
  // absence from a snapshot does not prove that it failed.
  HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{lost, "never left", true}}));
  HARNESS_CHECK(session.view().is_own_echo(session.view().turns()[0]));
  // Given up on: forgotten, in the file too.
  (void)session.send_failed(lost);
  {
    const Session closing = std::move(session);
  }  // lets go of the file
  const Session reopened = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK(reopened.pending().empty());
  // The two ends of a send differ in the file as well: the forgotten id is gone, the echoed one is
  // still noted.
  HARNESS_CHECK(!reopened.view().is_noted(lost) && reopened.view().is_noted(delivered));
}

// A text past the room the file has for the texts of pending sends: refused up front, with
// nothing noted and nothing staged, so that every later call saves and the next open finds
// what they saved (the send that goes afterwards included).
HARNESS_TEST(a_send_the_file_cannot_keep_is_refused_up_front_and_every_later_save_works) {
  const ScratchFolder folder("big-send");
  const fs::path file = folder / "session.db";
  std::vector<std::string> shown;
  std::vector<PendingSend> sends;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    (void)session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")}));
    const Sent small = session.send("small");
    const std::string big(std::size_t{70} << 20U, 'x');
    const Sent refused = session.send(big);
    HARNESS_CHECK(refused.msg_id.empty());
    HARNESS_CHECK(!refused.step.pending_changed && !refused.step.save_error);
    HARNESS_CHECK(refused.step.error.has_value());
    if (refused.step.error) {
      const Error& error = *refused.step.error;
      HARNESS_CHECK(error.code == ErrorCode::BadArgument, error.message);
      HARNESS_CHECK(error.message.starts_with("send refused: "), error.message);
      HARNESS_CHECK(error.message.find("73400320 bytes") != std::string::npos, error.message);
    }
    HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{small.msg_id, "small", false}}));
    for (std::uint64_t i = 0; i < 10; ++i) {
      const Step step = session.on_delta(
          delta(2 + i, 1 + i, {closed_turn(3 + 2 * i, {4 + 2 * i}), open_turn("b")}));
      HARNESS_CHECK(!step.save_error && !step.error, std::to_string(i));
    }
    HARNESS_CHECK(!session.send_failed(small.msg_id).save_error);
    HARNESS_CHECK(!session.send("after").step.save_error);
    shown = texts(session);
    sends = pending(session);
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(texts(session), shown);
  HARNESS_CHECK_EQ(sends.size(), 1U);
  for (PendingSend& send : sends) send.from_earlier_run = true;
  HARNESS_CHECK_EQ(pending(session), sends);
}

// The room for the texts of pending sends, to the byte: a text that fills it exactly is kept
// (and the file holding it opens), one byte more is refused, on a file as in memory; and
// sends that fill the room one after the other are kept until the one that does not fit.
HARNESS_TEST(texts_are_kept_up_to_the_room_of_a_file_and_refused_past_it) {
  // The text that, sent as "m", leaves no byte of room (its length takes 8 digits, an empty
  // text's 1).
  const std::size_t fits = detail::texts_room - detail::text_bytes("m", "") - 7;
  HARNESS_CHECK_EQ(detail::text_bytes("m", std::string(fits, 'x')), detail::texts_room);
  struct Case {
    std::string_view name;
    std::size_t size;
    bool kept;
  };
  const std::array cases{Case{"just under the room", fits - 1, true},
                         Case{"at the room", fits, true},
                         Case{"just over the room", fits + 1, false}};
  for (const Case& c : cases) {
    Session session;
    const Sent sent = session.send(std::string(c.size, 'x'), "m");
    HARNESS_CHECK(!sent.step.error == c.kept, c.name);
    HARNESS_CHECK_EQ(session.pending().size(), c.kept ? 1U : 0U, c.name);
    HARNESS_CHECK(session.view().is_noted("m") == c.kept, c.name);
    if (sent.step.error) {
      HARNESS_CHECK_EQ(sent.step.error->code, ErrorCode::BadArgument, c.name);
      HARNESS_CHECK_EQ(sent.step.error->message,
                       "send refused: a text of " + std::to_string(c.size) +
                           " bytes does not fit: the texts of pending sends have room for " +
                           std::to_string(fits) + " more bytes",
                       c.name);
    }
  }

  const ScratchFolder folder("room");
  const fs::path file = folder / "session.db";
  const std::size_t text_size = std::size_t{6} << 20U;
  std::vector<PendingSend> sends;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    HARNESS_CHECK(!session.send(std::string(fits, 'a'), "m").step.save_error);
    // Sent again with one byte more, it no longer fits: it keeps the text it had.
    HARNESS_CHECK(session.send(std::string(fits + 1, 'b'), "m").step.error.has_value());
    HARNESS_CHECK_EQ(session.pending().size(), 1U);
    HARNESS_CHECK(session.pending()[0].text.starts_with("a"));
    HARNESS_CHECK(!session.send_failed("m").save_error);
    // One full text after another, until the room is full.
    std::size_t kept = 0;
    for (;; ++kept) {
      const Sent sent = session.send(std::string(text_size, static_cast<char>('a' + kept % 26)));
      HARNESS_CHECK(!sent.step.save_error, std::to_string(kept));
      if (sent.step.error) break;
    }
    HARNESS_CHECK_EQ(kept, detail::texts_room / text_size);
    HARNESS_CHECK(!session.on_delta(delta(1, 0, {closed_turn(1, {2})})).save_error);
    sends = pending(session);
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  for (PendingSend& send : sends) send.from_earlier_run = true;
  HARNESS_CHECK(pending(session) == sends);
}

// 60 sends, all echoed, then a flagged snapshot of the gateway's last 20 rows: the 40 sends
// whose echo it no longer holds stay delivered, in this run and after a restart.
HARNESS_TEST(a_send_stays_settled_when_a_snapshot_drops_the_row_that_held_its_echo) {
  const ScratchFolder folder("settled");
  const fs::path file = folder / "session.db";
  std::vector<std::string> ids;
  std::vector<Json> rows;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    for (Seq i = 0; i < 60; ++i) {
      ids.push_back(session.send("text " + std::to_string(i)).msg_id);
      rows.push_back(echo_turn(2 * i + 1, ids.back()));
    }
    HARNESS_CHECK(session.on_delta(delta(1, 0, rows)).pending_changed);
    HARNESS_CHECK(session.pending().empty());
    const std::vector<Json> latest(rows.end() - 20, rows.end());
    const Step step = session.on_snapshot(snapshot(latest, true));
    HARNESS_CHECK(!step.error && !step.save_error);
    HARNESS_CHECK_EQ(session.view().turns().size(), 20U);
    HARNESS_CHECK(!step.pending_changed);
    HARNESS_CHECK_EQ(pending(session), std::vector<PendingSend>{});
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(pending(session), std::vector<PendingSend>{});
  HARNESS_CHECK(!session.start().pending_changed);
  // Sent again by the app, a settled send stays settled: its echo was seen.
  const Sent again = session.send("text 0", ids.front());
  HARNESS_CHECK(!again.step.error && !again.step.pending_changed);
  HARNESS_CHECK(session.pending().empty());
}

HARNESS_TEST(a_file_whose_session_values_do_not_read_is_refused_as_damaged) {
  struct Case {
    std::string_view key;
    std::string_view bytes;
  };
  constexpr std::array cases{
      Case{"link_session.device", "not hex"},
      Case{"link_session.next_send", "12x"},
      Case{"link_session.next_send", "99999999999999999999"},
      Case{"link_session.texts.0", "5:abc"},
      Case{"link_session.texts.0", "3:abc"},  // a msg-id without its text
      Case{"link_session.texts.0", "x:abc0:"},
  };
  for (const Case& c : cases) {
    const ScratchFolder folder("damaged");
    const fs::path file = folder / "session.db";
    {
      link_store::ViewStore store = HARNESS_CHECK_OK(link_store::ViewStore::open(file));
      HARNESS_CHECK_OK(store.set_value(c.key, c.bytes));
      HARNESS_CHECK_OK(store.save(link_client::digest::DigestView()));
    }
    const std::string name = std::string(c.key) + " = " + std::string(c.bytes);
    const auto opened = Session::open(file);
    HARNESS_CHECK(!opened.has_value(), name);
    if (!opened) {
      HARNESS_CHECK_EQ(opened.error().code, link_store::ErrorCode::Damaged, name);
      HARNESS_CHECK(opened.error().message.starts_with("store damaged: the session's "), name);
    }
  }
}

HARNESS_TEST(a_reopened_session_holds_what_every_call_saved) {
  const ScratchFolder folder("reopen");
  const fs::path file = folder / "session.db";
  std::vector<std::string> shown;
  std::vector<PendingSend> sends;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    const Sent kept = session.send("kept");
    const Sent dropped = session.send("dropped");
    (void)session.on_delta(delta(1, 0, {closed_turn(1, {2}), closed_turn(10, {11})}));
    (void)session.on_snapshot(snapshot({closed_turn(1, {2}), closed_turn(5, {6})}));  // replaced
    (void)session.on_delta(delta(2, 2, {echo_turn(12, kept.msg_id)}));
    (void)session.send_failed(dropped.msg_id);
    (void)session.send("waiting");
    // Taken from memory just before the session ends, to be compared with what the file gives
    // back.
    shown = texts(session);
    sends = pending(session);
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(texts(session), shown);
  // From the last delta; the snapshot before it replaced the rows without setting a version.
  HARNESS_CHECK_EQ(session.view().version(), 2U);
  // Of the three sends one was echoed and one failed, which leaves "waiting". The count also rules
  // out that two empty lists are compared below.
  HARNESS_CHECK_EQ(sends.size(), 1U);
  // The flag is the one thing reopening should change, so it is set in the expected list before
  // comparing.
  for (PendingSend& send : sends) send.from_earlier_run = true;
  HARNESS_CHECK_EQ(pending(session), sends);
}

HARNESS_TEST(a_store_of_the_first_schema_opens_as_a_session_and_is_brought_up_to_date) {
  const ScratchFolder folder("schema-1");
  const fs::path file = folder / "session.db";
  write_schema_1_store(file);
  std::vector<std::string> shown;
  std::vector<std::uint64_t> ids;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    // Every item has an id of its own, which it keeps across the opens that follow.
    for (const ScreenItem& item : session.screen()->items()) ids.push_back(item.id);
    HARNESS_CHECK_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), 4U);
    // The fixture: T1, T3 holding the echo of "earlier-1", the open turn; version 4; sends
    // "earlier-1" (echoed) and "earlier-2" (not), noted without a text.
    HARNESS_CHECK_EQ(session.view().turns().size(), 3U);
    HARNESS_CHECK_EQ(session.view().version(), 4U);
    HARNESS_CHECK_EQ(pending(session), (std::vector<PendingSend>{{"earlier-2", "", true}}));
    HARNESS_CHECK_EQ(session.start().changes, reset(3));
    const Sent sent = session.send("after the upgrade");
    HARNESS_CHECK(!sent.step.save_error);
    // Items: T1, T3, the open turn, "earlier-2"; then the send. The open turn closes as T5,
    // keeping its id.
    ids.push_back((*sent.step.screen)[4].id);
    (void)session.on_delta(delta(5, 2, {closed_turn(5, {6})}));
    shown = texts(session);
  }
  HARNESS_CHECK_EQ(schema_version(file), 3);
  Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(texts(session), shown);
  std::vector<std::uint64_t> reopened;
  for (const ScreenItem& item : session.screen()->items()) reopened.push_back(item.id);
  HARNESS_CHECK_EQ(reopened, ids);
  HARNESS_CHECK_EQ(session.pending().size(), 2U);
  HARNESS_CHECK_EQ(session.pending()[1].text, "after the upgrade");
}

}  // namespace link_session::session_tests

namespace {

namespace tests = link_session::session_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_file_whose_session_values_do_not_read_is_refused_as_damaged_test,
    &tests::a_merge_that_leaves_the_rows_inconsistent_is_replaced_at_once_by_the_same_text_test,
    &tests::a_reopened_session_holds_what_every_call_saved_test,
    &tests::a_send_is_saved_before_it_is_returned_and_ids_stay_unique_across_runs_test,
    &tests::a_send_is_settled_by_its_first_echo_and_stays_settled_when_the_echo_goes_test,
    &tests::a_send_of_an_earlier_run_is_settled_by_the_echo_the_first_snapshot_brings_test,
    &tests::a_send_stays_settled_when_a_snapshot_drops_the_row_that_held_its_echo_test,
    &tests::a_send_the_file_cannot_keep_is_refused_up_front_and_every_later_save_works_test,
    &tests::a_store_of_the_first_schema_opens_as_a_session_and_is_brought_up_to_date_test,
    &tests::after_drift_the_next_snapshot_replaces_the_rows_and_keeps_the_sends_test,
    &tests::each_document_asks_for_a_snapshot_exactly_when_the_policy_says_test,
    &tests::sends_are_pending_with_their_texts_until_echoed_or_forgotten_test,
    &tests::sends_with_the_transports_ids_keep_their_place_when_sent_again_test,
    &tests::start_and_reconnect_ask_for_a_snapshot_with_the_cursor_held_test,
    &tests::texts_are_kept_up_to_the_room_of_a_file_and_refused_past_it_test,
    &tests::the_change_lists_of_every_step_keep_a_list_in_step_with_the_rows_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The harness is given the tests through the registry, so a new test needs an entry there, under
// its own name followed by _test.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
