// Session::summary(file): what a list of conversations shows of one, read from its file
// without loading its rows, equal to the summary of the session that saved it; the errors of
// open for the files open refuses, and of a file another session holds.
#define HARNESS_MODULE "link_session::summary_tests"

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_session::summary_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::open_turn;

// Builds the row that settles a send: a closed turn with the echo of msg_id put in front of its
// other entries. For n = 1 it starts from closed_turn(1, {2}). The id has to be the one that send
// returned, or the send stays pending.
Json echoed_turn(link_client::digest::Seq n, std::string_view msg_id) {
  Json row = closed_turn(n, {n + 1});
  row["entries"].insert(row["entries"].begin(), echo_entry(msg_id));
  return row;
}

}  // namespace

HARNESS_TEST(the_summary_of_a_file_is_that_of_the_session_that_saved_it) {
  struct Case {
    std::string_view name;
    std::function<void(Session&)> calls;
    // Sends neither echoed nor given up when the calls are done. Rows do not count: the second
    // case adds two rows and expects 0.
    std::size_t pending;
    bool last_is_pending;
  };
  const std::vector<Case> cases{
      {"a session that saved nothing", [](Session&) {}, 0, false},
      {"rows, no sends",
       [](Session& s) { (void)s.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")})); }, 0,
       false},
      {"two sends pending: the last one's text",
       [](Session& s) {
         (void)s.on_delta(delta(1, 0, {closed_turn(1, {2})}));
         (void)s.send("first");
         (void)s.send("second, ünïcode");
       },
       2, true},
      {"the last send settled by its echo, an earlier one pending",
       [](Session& s) {
         (void)s.send("waiting");
         // The msg_id exists only once send has returned, so the result is kept and the delta is
         // built after it. The earlier "waiting" gets no echo, which leaves 1 pending.
         const Sent echoed = s.send("echoed");
         (void)s.on_delta(delta(1, 0, {echoed_turn(1, echoed.msg_id)}));
       },
       1, true},
      {"every send settled or given up: the last row",
       [](Session& s) {
         // Covers both ways a send stops being pending: send_failed for this one, an echo in a
         // delta for the next. With 2 sent and 2 ended, pending is 0 and the last item is a row
         // again.
         const Sent failed = s.send("failed");
         const Sent echoed = s.send("echoed");
         (void)s.send_failed(failed.msg_id);
         (void)s.on_delta(delta(1, 0, {echoed_turn(1, echoed.msg_id), open_turn("b")}));
       },
       0, false},
  };
  for (const Case& c : cases) {
    const std::string name(c.name);
    // Each case gets its own folder, so no rows or sends carry over from the case before.
    const store_test_support::ScratchFolder folder("summary");
    const fs::path file = folder / "chat.db";
    // Declared outside the block because it must outlive the session. The session has to be
    // destroyed before the file is read, since Session::summary(file) refuses a file that a
    // session holds.
    std::optional<Summary> held;
    {
      Session session = HARNESS_CHECK_OK(Session::open(file));
      c.calls(session);
      (void)session.flush();
      held = HARNESS_CHECK_OK(session.summary());
    }
    // Read before the session is opened again below; with that session alive this call would fail
    // as in use.
    const Summary read = HARNESS_CHECK_OK(Session::summary(file));
    HARNESS_CHECK(read == *held, name + ": the file's summary is the session's");
    HARNESS_CHECK_EQ(read.pending, c.pending, name);
    HARNESS_CHECK_EQ(read.last_is_pending, c.last_is_pending, name);
    // And the session opened again says the same.
    const Session reopened = HARNESS_CHECK_OK(Session::open(file));
    HARNESS_CHECK(HARNESS_CHECK_OK(reopened.summary()) == read, name + ": opened again");
  }
}

HARNESS_TEST(a_summary_names_the_last_row_and_the_last_pending_text) {
  const store_test_support::ScratchFolder folder("summary-fields");
  const fs::path file = folder / "chat.db";
  // Kept in a variable so that its dump can be compared with the text the summary gives for the
  // last row.
  const Json last = open_turn("z");
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.on_delta(delta(7, 0, {closed_turn(1, {2}), closed_turn(3, {4}), last}));
    (void)session.flush();
  }
  Summary read = HARNESS_CHECK_OK(Session::summary(file));
  HARNESS_CHECK_EQ(read.rows, std::size_t{3}, "rows");
  HARNESS_CHECK_EQ(read.version, std::uint64_t{7}, "version");
  HARNESS_CHECK_EQ(read.last_row, std::optional<std::string>(last.dump()), "the last row");
  // last_item falls back to the last row while nothing is pending; the send made below replaces it
  // with its own text.
  HARNESS_CHECK_EQ(read.last_item, read.last_row, "no send pending: the last row");
  {
    // Opens the same file a second time to add a send to the three saved rows. There is no flush
    // here, so the send has to reach the file through send itself or the end of the session.
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.send("on its way");
  }
  read = HARNESS_CHECK_OK(Session::summary(file));
  HARNESS_CHECK_EQ(read.last_item, std::optional<std::string>("on its way"), "the send");
  HARNESS_CHECK(read.last_is_pending && read.pending == 1, "pending");
}

HARNESS_TEST(a_summary_refuses_what_open_refuses_and_makes_no_file) {
  const store_test_support::ScratchFolder folder("summary-refused");
  // No file: an empty session's summary, and still no file.
  const fs::path missing = folder / "missing.db";
  HARNESS_CHECK(HARNESS_CHECK_OK(Session::summary(missing)) == Summary{}, "no file");
  HARNESS_CHECK(!fs::exists(missing), "no file made");

  // The ofstream is a temporary, closed at the end of its statement, so the bytes are on file
  // before the path is returned.
  const auto write = [&](const char* name, std::string_view bytes) {
    const fs::path file = folder / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  };
  // An existing file of zero bytes is refused, unlike the missing file above, which counts as an
  // empty session. The last path is the folder itself.
  const std::vector<fs::path> refused{write("empty.db", ""),
                                      write("text.db", "not a database at all, but some text"),
                                      folder.path()};
  for (const fs::path& file : refused) {
    const auto opened = Session::open(file);
    const auto summary = Session::summary(file);
    HARNESS_CHECK(!opened.has_value() && !summary.has_value(), file.string());
    // error() may be asked for only when there is no value, so the comparison is skipped if either
    // call succeeded.
    if (!opened && !summary) {
      HARNESS_CHECK_EQ(summary.error().code, opened.error().code, file.string());
      HARNESS_CHECK_EQ(summary.error().message, opened.error().message, file.string());
    }
  }
}

HARNESS_TEST(a_file_in_use_is_refused_as_in_use_and_its_session_goes_on) {
  const store_test_support::ScratchFolder folder("summary-in-use");
  const fs::path file = folder / "chat.db";
  // Lives to the end of the test, and so holds the file through every check below.
  Session session = HARNESS_CHECK_OK(Session::open(file));
  (void)session.on_delta(delta(1, 0, {closed_turn(1, {2})}));
  const auto summary = Session::summary(file);
  HARNESS_CHECK(!summary.has_value(), "refused");
  if (!summary) {
    HARNESS_CHECK(summary.error().code == link_store::ErrorCode::InUse, summary.error().message);
    HARNESS_CHECK(summary.error().message.starts_with("store in use: "), summary.error().message);
  }
  // The session still holds its file: its saves work, and another open is still refused.
  HARNESS_CHECK(!session.send("after").step.save_error, "the session saves");
  HARNESS_CHECK(!Session::open(file).has_value(), "the file is still the session's");
  // The 1 is the send "after", which nothing has echoed; the closed turn taken in earlier adds a
  // row only.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(session.summary()).pending, std::size_t{1}, "its own summary");
}

}  // namespace link_session::summary_tests

namespace {

namespace tests = link_session::summary_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_file_in_use_is_refused_as_in_use_and_its_session_goes_on_test,
    &tests::a_summary_names_the_last_row_and_the_last_pending_text_test,
    &tests::a_summary_refuses_what_open_refuses_and_makes_no_file_test,
    &tests::the_summary_of_a_file_is_that_of_the_session_that_saved_it_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// Only the tests in the registry are handed to the runner, so a new HARNESS_TEST also needs its
// entry there, in name order.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
