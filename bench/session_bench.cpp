// session-bench: what the session adds to the view on the hot path. Read as a ratio within
// one run (docs/performance.md):
//
//   session_on_delta  vs  view_apply_delta_with_changes   one-row delta into n rows, in
//                                                          memory: the session's policy (the
//                                                          drift check, pending sends, the
//                                                          Step) on top of the apply
//   session_on_delta_with_sends                          the same with a send noted for
//                                                          every tenth row, whose echo that
//                                                          row holds, and three pending:
//                                                          settling pending() reads the rows
//                                                          the delta changed, not all (the
//                                                          ratio of 10,000 rows to 100 is
//                                                          about 1)
//
// Both close the open turn of a transcript of n rows (a one-row delta from row n - 1: the
// usual delta, which leaves the rows consistent) and then (not measured) open it again.
//
//   session_send/S/F                  send(text), with S sends settled in the history (each
//                                     delivered: its echo held by one of the 50,001 rows, whose
//                                     other echoes are another device's), in
//                                     memory (F = 0) or on a file (F = 1, each call a commit);
//                                     the send is then (not measured) given up on and its
//                                     failed item dismissed, so that the history and the
//                                     screen stay as they were
//   view_send/S                       the view's part of session_send: is_noted, is_echoed,
//                                     note_own_send and is_noted of a new msg-id, with S sends
//                                     settled in the same rows' history
//   session_delta_bringing_echo/S/F   a one-row delta that closes the open turn with the echo
//                                     of the one pending send, settling it; then (not
//                                     measured) the open turn back and the send forgotten
//
//   screen_of_delta                   the session's screen made again after the same one-row
//                                     delta into n rows, alone (its keeper's update: less than
//                                     what it adds to session_on_delta, which also hands the
//                                     screen and its changes through the session's Step)
//   session_on_delta_unscreened       session_on_delta on the session built without making
//                                     its screen (unscreened_bench.cpp): the call without a
//                                     screen, for the ratio
//
// What a held screen keeps and what the screen allocates: screen-probe (screen_probe.cpp).
//
// Their counters: file_bytes, what the file and its log take once the history is in it, and
// heap_bytes, the heap the session holds (rows included: the two histories differ only in
// their settled sends).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "link_store/store.hpp"
#include "manual_timer.hpp"
#include "screen_keeper.hpp"
#include "session_delta.hpp"
#include "transcript.hpp"

namespace {

using link_client::digest::DeltaOutcome;
using link_client::digest::DigestView;
using link_client::digest::RowChanges;
using link_session::Session;
using link_session::Step;

std::size_t rows_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

using link_bench::close_delta;
using link_bench::reopen_delta;

void view_apply_delta_with_changes(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  DigestView view;
  if (!view.apply_snapshot(link_bench::snapshot_text(rows))) {
    state.SkipWithError("the transcript was not applied");
    return;
  }
  const std::string append = close_delta(rows);
  const std::string truncate = reopen_delta(rows);
  RowChanges changes;
  for (auto _ : state) {
    const auto outcome =
        link_bench::time_call(state, [&] { return view.apply_delta(append, changes); });
    if (!outcome || *outcome != DeltaOutcome::Applied || view.inconsistency() ||
        !view.apply_delta(truncate)) {
      state.SkipWithError("a delta was not applied");
      break;
    }
  }
}

// {"turns":[...]} as snapshot_text(rows) gives it, but every tenth closed turn holding the
// echo of "m-<its index>".
std::string snapshot_with_echoes(std::size_t rows) {
  std::string text = R"({"turns":[)";
  for (std::uint64_t i = 0; i + 1 < rows; ++i) {
    text += i % 10 == 0 ? link_bench::echo_row_text(i, "m-" + std::to_string(i))
                        : link_bench::closed_row_text(i);
    text += ',';
  }
  text += link_bench::open_row_text();
  text += "]}";
  return text;
}

void session_on_delta_of(benchmark::State& state, bool with_sends) {
  const std::size_t rows = rows_of(state);
  Session session;
  (void)session.start();
  if (with_sends) {
    for (std::size_t i = 0; i + 1 < rows; i += 10)
      (void)session.send("hi", "m-" + std::to_string(i));
    for (const char* id : {"p-1", "p-2", "p-3"}) (void)session.send("hi", id);
  }
  const Step filled = session.on_snapshot(with_sends ? snapshot_with_echoes(rows)
                                                     : link_bench::snapshot_text(rows));
  if (filled.error || session.view().turns().size() != rows ||
      session.pending().size() != (with_sends ? 3U : 0U)) {
    state.SkipWithError("the transcript was not applied");
    return;
  }
  const std::string append = close_delta(rows);
  const std::string truncate = reopen_delta(rows);
  for (auto _ : state) {
    const Step step = link_bench::time_call(state, [&] { return session.on_delta(append); });
    if (step.error || step.resync || step.changes.empty() || session.on_delta(truncate).error) {
      state.SkipWithError("a delta was not applied");
      break;
    }
  }
}

void session_on_delta(benchmark::State& state) { link_bench::session_on_delta<Session>(state); }

// The screen made again after the one-row delta (and, not measured, after the one that
// reopens the turn), as the session does at the end of on_delta.
void screen_of_delta(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  DigestView view;
  link_session::detail::ScreenKeeper keeper;
  Step step;
  const link_session::detail::ScreenCall all{
      .first_row = 0, .failed = {}, .dismissed = {}, .sent = {}};
  if (!view.apply_snapshot(link_bench::snapshot_text(rows))) {
    state.SkipWithError("the transcript was not applied");
    return;
  }
  keeper.update(view, {}, all, step);
  const std::string append = close_delta(rows);
  const std::string truncate = reopen_delta(rows);
  RowChanges changes;
  for (auto _ : state) {
    if (!view.apply_delta(append, changes)) break;
    const link_session::detail::ScreenCall call{
        .first_row = changes.front().index, .failed = {}, .dismissed = {}, .sent = {}};
    link_bench::time_call(state, [&] {
      keeper.update(view, {}, call, step);
      return 0;
    });
    if (step.screen_changes.size() != 1 || !view.apply_delta(truncate, changes)) {
      state.SkipWithError("a delta was not applied");
      break;
    }
    keeper.update(view, {}, call, step);
  }
}

void session_on_delta_with_sends(benchmark::State& state) { session_on_delta_of(state, true); }

// ---- sends with a long history ------------------------------------------------------------

constexpr std::size_t history_rows = 50001;

// The msg-id of send `index` of the history, as long as the ids send(text) makes (53 bytes
// for the first ten thousand).
std::string settled_id(std::size_t index) {
  return "0123456789abcdef0123456789abcdef-0123456789abcdef-" + std::to_string(index);
}

std::size_t heap_in_use() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

// {"turns":[...]} of history_rows rows, every closed turn holding the echo of the
// settled_id of its index: the sends of this client when they are noted, another device's
// when not.
std::string history_snapshot() {
  std::string text = R"({"turns":[)";
  for (std::uint64_t i = 0; i + 1 < history_rows; ++i) {
    text += link_bench::echo_row_text(i, settled_id(i));
    text += ',';
  }
  text += link_bench::open_row_text();
  text += "]}";
  return text;
}

// A session with `settled` delivered sends in its history, made once for each kind (the
// benchmark library calls each benchmark several times), and its file removed at exit.
struct History {
  std::filesystem::path file;
  std::optional<Session> session;
  std::size_t file_bytes = 0;
  std::size_t heap_bytes = 0;
  std::string error;

  History(std::size_t settled, bool on_file) {
    const std::size_t heap_before = heap_in_use();
    const std::string snapshot = history_snapshot();
    if (on_file) {
      std::random_device random;
      file = std::filesystem::temp_directory_path() /
             ("link-session-bench-" + std::to_string(random()) + ".db");
      // Made through the store at once: a session would take one commit for each send.
      {
        DigestView view;
        auto store = link_store::ViewStore::open(file);
        if (!store || !view.apply_snapshot(snapshot)) {
          fail("the history was not made");
          return;
        }
        for (std::size_t i = 0; i < settled; ++i) view.note_own_send(settled_id(i));
        if (!store->save(view)) {
          fail("the history was not saved");
          return;
        }
      }
      auto opened = Session::open(file);
      if (!opened) {
        fail(opened.error().message);
        return;
      }
      session.emplace(std::move(*opened));
      if (session->start().save_error) {
        fail("the first save failed");
        return;
      }
      std::error_code size_error;
      for (const char* suffix : {"", "-wal"}) {
        const auto size = std::filesystem::file_size(file.string() + suffix, size_error);
        if (!size_error) file_bytes += static_cast<std::size_t>(size);
      }
    } else {
      session.emplace();
      if (session->on_snapshot(snapshot).error) {
        fail("the history was not applied");
        return;
      }
      for (std::size_t i = 0; i < settled; ++i) (void)session->send("hi", settled_id(i));
    }
    if (!session->pending().empty()) {
      fail("a settled send is pending");
      return;
    }
    heap_bytes = heap_in_use() - heap_before;
  }
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  History(History&&) = delete;
  History& operator=(History&&) = delete;
  ~History() {
    session.reset();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(file.string() + suffix, ignored);
    }
  }

  void fail(std::string why) { error = std::move(why); }
};

History& history(std::size_t settled, bool on_file) {
  static std::map<std::pair<std::size_t, bool>, std::unique_ptr<History>> made;
  auto& held = made[{settled, on_file}];
  if (!held) held = std::make_unique<History>(settled, on_file);
  return *held;
}

History* history_of(benchmark::State& state) {
  History& held = history(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  if (!held.error.empty()) {
    state.SkipWithError(held.error.c_str());
    return nullptr;
  }
  state.counters["file_bytes"] = static_cast<double>(held.file_bytes);
  state.counters["heap_bytes"] = static_cast<double>(held.heap_bytes);
  return &held;
}

void session_send(benchmark::State& state) {
  History* held = history_of(state);
  if (held == nullptr) return;
  Session& session = *held->session;
  for (auto _ : state) {
    const link_session::Sent sent =
        link_bench::time_call(state, [&] { return session.send("hi"); });
    if (sent.msg_id.empty() || sent.step.save_error ||
        session.send_failed(sent.msg_id).save_error || session.dismiss(sent.msg_id).save_error) {
      state.SkipWithError("a send was not noted and saved");
      break;
    }
  }
}

void session_delta_bringing_echo(benchmark::State& state) {
  History* held = history_of(state);
  if (held == nullptr) return;
  Session& session = *held->session;
  const std::string reopen = reopen_delta(history_rows);
  for (auto _ : state) {
    const link_session::Sent sent = session.send("hi");
    const std::string echo = R"({"version":2,"from":)" + std::to_string(history_rows - 1) +
                             R"(,"turns":[)" +
                             link_bench::echo_row_text(history_rows - 1, sent.msg_id) + "]}";
    const Step step = link_bench::time_call(state, [&] { return session.on_delta(echo); });
    if (step.error || step.save_error || !step.pending_changed || !session.pending().empty() ||
        session.on_delta(reopen).error || session.send_failed(sent.msg_id).save_error ||
        session.dismiss(sent.msg_id).save_error) {
      state.SkipWithError("the echo did not settle the send");
      break;
    }
  }
}

// The view's part of a send (what session_send asks of it for a new msg-id): whether the
// msg-id is noted or echoed, noting it, and the check that it took; then (not measured)
// given up on. With S sends settled (noted, their echoes held by the rows) or none.
void view_send(benchmark::State& state) {
  const auto settled = static_cast<std::size_t>(state.range(0));
  DigestView view;
  if (!view.apply_snapshot(history_snapshot())) {
    state.SkipWithError("the history was not applied");
    return;
  }
  for (std::size_t i = 0; i < settled; ++i) view.note_own_send(settled_id(i));
  std::uint64_t next = history_rows;
  for (auto _ : state) {
    const std::string msg_id = settled_id(next++);
    const bool took = link_bench::time_call(state, [&] {
      if (view.is_noted(msg_id) || view.is_echoed(msg_id)) return false;
      view.note_own_send(msg_id);
      return view.is_noted(msg_id);
    });
    if (!took || !view.forget_own_send(msg_id)) {
      state.SkipWithError("the send was not noted");
      break;
    }
  }
}

}  // namespace

BENCHMARK(view_apply_delta_with_changes)->Arg(100)->Arg(10000)->UseManualTime();
BENCHMARK(session_on_delta)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(screen_of_delta)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(session_on_delta_with_sends)->Arg(100)->Arg(10000)->UseManualTime();
BENCHMARK(session_send)
    ->ArgsProduct({{0, 50000}, {0, 1}})
    ->ArgNames({"settled", "on_file"})
    ->UseManualTime();
BENCHMARK(view_send)->ArgName("settled")->Arg(0)->Arg(50000)->UseManualTime();
BENCHMARK(session_delta_bringing_echo)
    ->ArgsProduct({{0, 50000}, {0, 1}})
    ->ArgNames({"settled", "on_file"})
    ->UseManualTime();
