// Every call of a session with memory running out at each of its allocations in turn, the
// library's (operator new) and SQLite's (its malloc and realloc) alike, in memory and on a
// file. A call is all or nothing: either it does what it does undisturbed, or its Step says
// OutOfMemory and nothing else (no changes, no resync), and the rows, version, noted sends,
// pending() and the file (read again by a new session) are exactly as before the call. The
// same call made again then does what it does undisturbed, and the file holds that.
//
// The program's operator new is link::test_failing_new's, and SQLite's memory functions
// (sqlite3_config before SQLite starts) count through it.
#define HARNESS_MODULE "link_session::out_of_memory_tests"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/failing_sqlite_memory.hpp"
#include "support/store_test_support.hpp"
#include "test_support/failing_allocations.hpp"
#include "test_support/rows.hpp"

namespace link_session::out_of_memory_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using test_support::closed_turn;
using test_support::delta;
using test_support::echo_entry;
using test_support::open_turn;
using test_support::snapshot;

// A msg-id as the tests compare it: the app's own ("u-...") as it is, one the session made
// (which another session makes otherwise) by its place among the noted sends.
std::string canonical(const Session& session, const std::string& msg_id) {
  if (msg_id.empty() || msg_id.starts_with("u-")) return msg_id;
  const std::vector<std::string> noted = session.view().own_sends();
  for (std::size_t i = 0; i < noted.size(); ++i) {
    if (noted[i] == msg_id) return "made #" + std::to_string(i);
  }
  return "not noted: " + msg_id;
}

// What an app and a later run can see of a session.
struct Seen {
  std::vector<std::string> rows;
  std::uint64_t version = 0;
  std::vector<std::string> noted;
  std::vector<PendingSend> pending;
  bool drifted = false;
  // The screen's items: id, kind, text, msg-id (canonical), from_earlier_run.
  std::vector<std::tuple<std::uint64_t, int, std::string, std::string, bool>> screen;

  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const Session& session) {
  Seen state;
  for (const link_client::digest::Row& row : session.view().turns()) {
    state.rows.emplace_back(row.text());
  }
  state.version = session.view().version();
  for (const std::string& msg_id : session.view().own_sends()) {
    state.noted.push_back(canonical(session, msg_id));
  }
  for (const PendingSend& send : session.pending()) {
    state.pending.push_back(send);
    state.pending.back().msg_id = canonical(session, send.msg_id);
  }
  state.drifted = session.drifted();
  for (const ScreenItem& item : session.screen()->items()) {
    // A failed send's msg-id is forgotten: named by its item alone.
    const bool forgotten = item.kind == ScreenItem::Kind::Failed;
    state.screen.emplace_back(item.id, static_cast<int>(item.kind), std::string(item.text),
                              item.msg_id.empty() || forgotten
                                  ? std::string()
                                  : canonical(session, std::string(item.msg_id)),
                              item.from_earlier_run);
  }
  return state;
}

// What a call handed back.
struct Result {
  Step step;
  std::string msg_id;
};

bool same(const Result& a, const Result& b) {
  return a.step.changes == b.step.changes && a.step.pending_changed == b.step.pending_changed &&
         a.step.resync == b.step.resync && a.step.cursor == b.step.cursor &&
         a.step.error == b.step.error && a.step.save_error == b.step.save_error &&
         a.step.screen_changes == b.step.screen_changes &&
         a.step.screen_batch == b.step.screen_batch && a.msg_id == b.msg_id;
}

bool out_of_memory(const Result& result) {
  const Step& step = result.step;
  return step.error && step.error->code == ErrorCode::OutOfMemory && step.changes.empty() &&
         step.screen_changes.empty() && step.screen_batch.empty() && step.screen != nullptr &&
         !step.resync && !step.pending_changed && !step.save_error && result.msg_id.empty();
}

using Call = std::function<Result(Session&)>;

Result of(Step step) { return {std::move(step), {}}; }
Result of(Sent sent) { return {std::move(sent.step), std::move(sent.msg_id)}; }

// The session every call starts from: rows with an open turn, a version, a send of a made
// msg-id and one of the app's, both pending.
void set_up(Session& session) {
  (void)session.start();
  (void)session.on_snapshot(snapshot({closed_turn(1, {2}), closed_turn(3, {4}), open_turn("a")}));
  (void)session.on_delta(delta(2, 2, {open_turn("b")}));
  (void)session.send("first");
  (void)session.send("second", "u-2");
}

struct Case {
  std::string_view name;
  Call call;
};

// The documents are made before the calls, so that the calls' allocations are the session's.
std::vector<Case> cases() {
  Json echoing = closed_turn(5, {6});
  echoing["entries"].push_back(echo_entry("u-2"));
  const auto on_delta = [](std::string text) {
    return [text](Session& s) { return of(s.on_delta(text)); };
  };
  const auto on_snapshot = [](std::string text) {
    return [text](Session& s) { return of(s.on_snapshot(text)); };
  };
  return {
      {"a delta", on_delta(delta(3, 2, {closed_turn(5, {6}), open_turn("c")}))},
      {"a delta bringing an echo", on_delta(delta(3, 2, {echoing}))},
      {"a delta that drifts", on_delta(delta(3, 3, {closed_turn(5, {6})}))},
      {"a bad delta", on_delta(R"({"version":3,"from":)")},
      {"a merged snapshot",
       on_snapshot(snapshot({closed_turn(3, {4, 9}), closed_turn(7, {8}), open_turn("c")}))},
      {"a flagged snapshot", on_snapshot(snapshot({closed_turn(50, {51})}, true))},
      {"a merge replaced for drift", on_snapshot(snapshot({closed_turn(1, {10})}))},
      {"a send", [](Session& s) { return of(s.send("third")); }},
      {"a send of the app's msg-id", [](Session& s) { return of(s.send("fourth", "u-4")); }},
      {"a send again", [](Session& s) { return of(s.send("second, again", "u-2")); }},
      {"a send failed", [](Session& s) { return of(s.send_failed("u-2")); }},
      // The first of the noted sends: taken back, it goes back to its place, not to the end.
      {"a send failed before another",
       [](Session& s) { return of(s.send_failed(s.pending().front().msg_id)); }},
      {"start", [](Session& s) { return of(s.start()); }},
  };
}

// Fails each allocation of `call` in turn on the session `make` gives, until one run reaches
// no failure; `reopen`, for a session on a file, reads the file again after each run.
void fail_each_allocation(std::string_view name, const std::function<Session()>& make,
                          const Call& call, const std::function<std::optional<Seen>()>& reopen) {
  std::optional<Seen> before_in_file;
  {
    Session session = make();
    session = Session();
    before_in_file = reopen();
  }
  Session undisturbed = make();
  Result expected = call(undisturbed);
  expected.msg_id = canonical(undisturbed, expected.msg_id);
  const Seen after = seen(undisturbed);
  undisturbed = Session();
  const std::optional<Seen> after_in_file = reopen();

  std::size_t failed = 0;
  std::size_t points = 0;
  for (std::size_t n = 1;; ++n) {
    points = n;
    const std::string where = std::string(name) + ", allocation " + std::to_string(n);
    Session session = make();
    const Seen before = seen(session);
    test_support::arm_allocation_failure(n);
    Result result = call(session);
    const bool reached = test_support::disarm_allocation_failure();
    result.msg_id = canonical(session, result.msg_id);
    if (!out_of_memory(result)) {
      HARNESS_CHECK(same(result, expected), where + ": not what it does undisturbed");
      HARNESS_CHECK(seen(session) == after, where + ": not left as undisturbed");
      if (!reached) break;
      continue;
    }
    ++failed;
    HARNESS_CHECK(seen(session) == before, where + ": the session changed");
    if (before_in_file) {
      session = Session();
      HARNESS_CHECK(reopen() == before_in_file, where + ": the file changed");
      session = make();
      test_support::arm_allocation_failure(n);
      result = call(session);
      (void)test_support::disarm_allocation_failure();
      HARNESS_CHECK(out_of_memory(result), where + ": fails once, not twice");
    }
    Result again = call(session);
    again.msg_id = canonical(session, again.msg_id);
    HARNESS_CHECK(same(again, expected),
                  where + ": made again, not what it does undisturbed" +
                      (again.step.save_error ? ": " + again.step.save_error->message : ""));
    HARNESS_CHECK(seen(session) == after, where + ": made again, not left as undisturbed");
    if (before_in_file) {
      session = Session();
      HARNESS_CHECK(reopen() == after_in_file,
                    where + ": made again, the file is not as undisturbed");
    }
    if (!reached) break;
  }
  harness::out() << name << (before_in_file ? ", on a file: " : ", in memory: ") << failed << " of "
                 << points - 1 << " allocations failed the call\n";
  HARNESS_CHECK(failed > 0, std::string(name) + ": memory never ran out");
}

}  // namespace

HARNESS_TEST(every_call_in_memory_is_all_or_nothing_when_memory_runs_out) {
  for (const Case& c : cases()) {
    fail_each_allocation(
        c.name,
        [] {
          Session session;
          set_up(session);
          return session;
        },
        c.call, [] { return std::optional<Seen>(); });
  }
}

HARNESS_TEST(every_call_on_a_file_is_all_or_nothing_when_memory_runs_out) {
  const store_test_support::ScratchFolder folder("session-out-of-memory");
  const fs::path made = folder / "set-up.db";
  {
    Session session = HARNESS_CHECK_OK(Session::open(made));
    set_up(session);
  }
  const fs::path file = folder / "session.db";
  for (const Case& c : cases()) {
    // Each run starts from the file as set up, and the file is read again by a session of
    // its own (the one that ran is gone by then).
    const auto make = [&] {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(file.string() + suffix));
      fs::copy_file(made, file);
      std::expected<Session, link_store::Error> opened = Session::open(file);
      HARNESS_CHECK(opened.has_value(), "the copy opens");
      return opened ? std::move(*opened) : Session();
    };
    const auto reopen = [&]() -> std::optional<Seen> {
      std::expected<Session, link_store::Error> opened = Session::open(file);
      HARNESS_CHECK(opened.has_value(), "the file opens again");
      return opened ? std::optional<Seen>(seen(*opened)) : std::optional<Seen>(Seen{});
    };
    fail_each_allocation(c.name, make, c.call, reopen);
  }
}

}  // namespace link_session::out_of_memory_tests

namespace {

namespace tests = link_session::out_of_memory_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::every_call_in_memory_is_all_or_nothing_when_memory_runs_out_test,
    &tests::every_call_on_a_file_is_all_or_nothing_when_memory_runs_out_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) {
  if (!store_test_support::count_sqlite_allocations()) return 101;
  return harness::test_main(argc, argv, registry);
}
