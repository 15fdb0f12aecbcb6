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
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "manual_timer.hpp"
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

// The open turn of a transcript of `rows` rows closed: closed turn rows - 1 at row rows - 1.
std::string close_delta(std::size_t rows) {
  return link_bench::delta_text(2, rows - 1, rows - 1, 1);
}

// The open turn back in its place.
std::string reopen_delta(std::size_t rows) {
  return R"({"version":1,"from":)" + std::to_string(rows - 1) + R"(,"turns":[)" +
         link_bench::open_row_text() + "]}";
}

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

void session_on_delta(benchmark::State& state) { session_on_delta_of(state, false); }
void session_on_delta_with_sends(benchmark::State& state) { session_on_delta_of(state, true); }

}  // namespace

BENCHMARK(view_apply_delta_with_changes)->Arg(100)->Arg(10000)->UseManualTime();
BENCHMARK(session_on_delta)->Arg(100)->Arg(10000)->UseManualTime();
BENCHMARK(session_on_delta_with_sends)->Arg(100)->Arg(10000)->UseManualTime();
