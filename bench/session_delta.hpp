// session_delta.hpp: the one-row delta benchmark of a session, for session-bench's builds of
// the session library (with its screen, and without: unscreened_bench.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "manual_timer.hpp"
#include "transcript.hpp"

namespace link_bench {

// The open turn of a transcript of `rows` rows closed: closed turn rows - 1 at row rows - 1.
inline std::string close_delta(std::size_t rows) { return delta_text(2, rows - 1, rows - 1, 1); }

// The open turn back in its place.
inline std::string reopen_delta(std::size_t rows) {
  return R"({"version":1,"from":)" + std::to_string(rows - 1) + R"(,"turns":[)" + open_row_text() +
         "]}";
}

// on_delta of close_delta into state.range(0) rows, timed; then (not timed) reopen_delta.
template <class Session>
void session_on_delta(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  Session session;
  (void)session.start();
  const auto filled = session.on_snapshot(snapshot_text(rows));
  if (filled.error || session.view().turns().size() != rows) {
    state.SkipWithError("the transcript was not applied");
    return;
  }
  const std::string append = close_delta(rows);
  const std::string truncate = reopen_delta(rows);
  for (auto _ : state) {
    const auto step = time_call(state, [&] { return session.on_delta(append); });
    if (step.error || step.resync || step.changes.empty() || session.on_delta(truncate).error) {
      state.SkipWithError("a delta was not applied");
      break;
    }
  }
}

}  // namespace link_bench
