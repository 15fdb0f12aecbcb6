// The open turn of a session kept in a file: a reply streamed into it is kept in memory and
// written with the next save of anything else, or by flush(); what a kill then loses (the
// open turn's latest text) comes back with the resync the session asks for.
#define HARNESS_MODULE "link_session::open_turn_tests"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "open_with_vfs.hpp"
#include "opener.hpp"
#include "support/fault_vfs.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_session::open_turn_tests {

namespace {

namespace fs = std::filesystem;
using Kind = store_test_support::FaultVfs::Kind;
using link_client::digest::Json;
using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::open_turn;
using test_support::snapshot;

// The texts of the rows a session holds.
std::vector<std::string> texts(const Session& session) {
  std::vector<std::string> rows;
  for (const link_client::digest::Row& row : session.view().turns()) rows.emplace_back(row.text());
  return rows;
}

std::vector<std::string> texts(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) out.push_back(row.dump());
  return out;
}

// A session on a file through a layer that counts its writes and syncs, holding one closed
// turn and the open turn "0", saved.
class Streaming {
 public:
  // `name`: the layer's, one for each test (tests run side by side).
  explicit Streaming(const std::string& name) : vfs_(name) {
    session_.emplace(HARNESS_CHECK_OK(
        detail::Opener::open(link_store::detail::open_with_vfs(file(), vfs_.name()))));
    (void)session_->start();
    HARNESS_CHECK(
        !session_->on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("0")})).save_error,
        "the first delta is saved");
    vfs_.disarm();
  }

  [[nodiscard]] fs::path file() const { return folder_ / "session.db"; }
  Session& session() { return *session_; }

  // The writes and syncs since the last call of this.
  struct Io {
    std::uint64_t writes = 0;
    std::uint64_t syncs = 0;
  };
  Io io() {
    const Io done{.writes = vfs_.count(Kind::Write), .syncs = vfs_.count(Kind::Sync)};
    vfs_.disarm();
    return done;
  }

  // The app killed: the session dropped without a word, the file opened again.
  Session reopen() {
    session_.reset();
    return HARNESS_CHECK_OK(Session::open(file()));
  }

 private:
  store_test_support::ScratchFolder folder_{"open-turn"};
  store_test_support::FaultVfs vfs_;
  std::optional<Session> session_;
};

HARNESS_TEST(a_streamed_reply_writes_and_syncs_nothing_until_another_change_is_saved) {
  struct Case {
    std::string_view name;
    std::string text;  // a delta
    bool saved;        // written at once
  };
  const std::vector<Case> cases{
      {"the open turn's text grows", delta(2, 1, {open_turn("01")}), false},
      {"and again", delta(3, 1, {open_turn("012")}), false},
      {"a delta of the same rows from the top",
       delta(4, 0, {closed_turn(1, {2}), open_turn("0123")}), false},
      {"the open turn closes", delta(5, 1, {closed_turn(3, {4})}), true},
      {"a new open turn after the closed ones", delta(6, 2, {open_turn("a")}), false},
      {"its text grows", delta(7, 2, {open_turn("ab")}), false},
      {"the open turn goes", delta(8, 2, {}), true},
      {"an open turn comes back", delta(9, 2, {open_turn("c")}), false},
      {"a closed row changes beside it", delta(10, 1, {closed_turn(3, {4, 5}), open_turn("cd")}),
       true},
  };
  Streaming streaming("open-turn-table");
  for (const Case& c : cases) {
    const std::string name(c.name);
    const Step step = streaming.session().on_delta(c.text);
    HARNESS_CHECK(!step.error && !step.save_error && !step.resync, name);
    const auto io = streaming.io();
    HARNESS_CHECK_EQ(io.writes > 0, c.saved, name + ": written");
    HARNESS_CHECK_EQ(io.syncs > 0, c.saved, name + ": synced");
  }
}

HARNESS_TEST(a_kill_loses_only_the_open_turns_latest_text_and_the_resync_brings_it_back) {
  const std::vector<Json> saved_rows{closed_turn(1, {2}), open_turn("0")};
  const std::vector<Json> latest{closed_turn(1, {2}), open_turn("0123")};

  // Killed while the reply streams: the open turn as last saved.
  {
    Streaming streaming("open-turn-kill");
    for (const char* text : {"01", "012", "0123"}) {
      (void)streaming.session().on_delta(delta(2, 1, {open_turn(text)}));
    }
    HARNESS_CHECK(texts(streaming.session()) == texts(latest), "in memory: the latest text");
    Session reopened = streaming.reopen();
    HARNESS_CHECK(texts(reopened) == texts(saved_rows), "after a kill: the text last saved");
    const Step started = reopened.start();
    HARNESS_CHECK(started.resync, "a resync is asked for");
    HARNESS_CHECK(!reopened.on_snapshot(snapshot(latest)).error, "the snapshot merges");
    HARNESS_CHECK(texts(reopened) == texts(latest), "the resync brings the latest text back");
  }

  // Flushed (the app went to the background) and then killed: nothing lost; a second flush
  // writes nothing.
  {
    Streaming streaming("open-turn-flush");
    (void)streaming.session().on_delta(delta(2, 1, {open_turn("0123")}));
    HARNESS_CHECK_EQ(streaming.io().writes, std::uint64_t{0}, "the delta is kept in memory");
    const Step flushed = streaming.session().flush();
    HARNESS_CHECK(!flushed.save_error && !flushed.resync && flushed.changes.empty(), "flush");
    HARNESS_CHECK(streaming.io().syncs > 0, "flush syncs");
    HARNESS_CHECK(!streaming.session().flush().save_error, "flush again");
    HARNESS_CHECK_EQ(streaming.io().writes, std::uint64_t{0}, "nothing left to write");
    HARNESS_CHECK(texts(streaming.reopen()) == texts(latest), "after a flush and a kill");
  }

  // A send saves the open turn with it; a snapshot that changes a closed row too.
  {
    Streaming streaming("open-turn-send");
    (void)streaming.session().on_delta(delta(2, 1, {open_turn("0123")}));
    const Sent sent = streaming.session().send("hello");
    HARNESS_CHECK(!sent.step.save_error, "the send is saved");
    Session reopened = streaming.reopen();
    HARNESS_CHECK(texts(reopened) == texts(latest), "the send wrote the open turn too");
    HARNESS_CHECK_EQ(reopened.pending().size(), std::size_t{1}, "the send is pending");
  }
  {
    Streaming streaming("open-turn-snapshot");
    (void)streaming.session().on_delta(delta(2, 1, {open_turn("0123")}));
    const std::vector<Json> snapped{closed_turn(1, {2, 3}), open_turn("01234")};
    HARNESS_CHECK(!streaming.session().on_snapshot(snapshot(snapped)).save_error, "the snapshot");
    HARNESS_CHECK(texts(streaming.reopen()) == texts(snapped), "the snapshot is saved");
  }
}

// A streamed delta that brings the echo of a pending send settles it: that is saved at once,
// as every change of the sends is.
HARNESS_TEST(a_streamed_delta_that_settles_a_send_is_saved_at_once) {
  Streaming streaming("open-turn-echo");
  const Sent sent = streaming.session().send("hi");
  (void)streaming.io();
  Json open = open_turn("echo");
  open["entries"].push_back(echo_entry(sent.msg_id));
  const Step step = streaming.session().on_delta(delta(2, 1, {open}));
  HARNESS_CHECK(step.pending_changed && !step.save_error, "the echo settles the send");
  HARNESS_CHECK(streaming.io().writes > 0, "and is written at once");
  HARNESS_CHECK(streaming.reopen().pending().empty(), "settled in the file");
}

// In memory there is nothing to write: flush() is an empty Step.
HARNESS_TEST(flush_of_a_session_in_memory_is_an_empty_step) {
  Session session;
  (void)session.on_delta(delta(1, 0, {open_turn("a")}));
  const Step step = session.flush();
  HARNESS_CHECK(step.changes.empty() && !step.resync && !step.error && !step.save_error &&
                    !step.pending_changed,
                "an empty step");
}

}  // namespace

}  // namespace link_session::open_turn_tests

namespace {

namespace tests = link_session::open_turn_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_kill_loses_only_the_open_turns_latest_text_and_the_resync_brings_it_back_test,
    &tests::a_streamed_delta_that_settles_a_send_is_saved_at_once_test,
    &tests::a_streamed_reply_writes_and_syncs_nothing_until_another_change_is_saved_test,
    &tests::flush_of_a_session_in_memory_is_an_empty_step_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
