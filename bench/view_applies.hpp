// view_applies.hpp: the apply benchmarks that digest-bench runs twice, on the library and on
// a build of it that does not keep the consistency answer (untracked_bench.cpp), as templates
// over the library's types so that both builds run the very same code.
//
//   struct Library {            // the types and outcomes of one build of the library
//     using View = link_client::digest::DigestView;
//     using Changes = link_client::digest::RowChanges;
//     static constexpr auto applied = link_client::digest::DeltaOutcome::Applied;
//     static constexpr auto merged = link_client::digest::SnapshotOutcome::Merged;
//   };
//   BENCHMARK(link_bench::idle_merge<Library, false>)->Arg(10'000);
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "manual_timer.hpp"
#include "transcript.hpp"

namespace link_bench {

inline std::size_t rows_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

inline void set_bytes_per_iteration(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// Fills an empty view with a transcript; on failure the benchmark reports an error.
template <class View>
bool hold(benchmark::State& state, View& view, const std::string& snapshot) {
  const auto outcome = view.apply_snapshot(snapshot);
  if (outcome) return true;
  state.SkipWithError(outcome.error().message.c_str());
  return false;
}

// The idle resync: the view already holds the transcript that the snapshot carries, so it
// holds the same rows again after every call.
template <class Library, bool with_changes>
void idle_merge(benchmark::State& state) {
  const std::string text = snapshot_text(rows_of(state));
  typename Library::View view;
  if (!hold(state, view, text)) return;
  typename Library::Changes changes;
  for (auto _ : state) {
    const auto outcome =
        with_changes ? view.apply_snapshot(text, changes) : view.apply_snapshot(text);
    if (!outcome || *outcome != Library::merged || !changes.empty()) {
      state.SkipWithError("the snapshot was not merged, or the merge reported changes");
      break;
    }
  }
  if (view.turns().size() != rows_of(state)) state.SkipWithError("the merge changed the rows");
  set_bytes_per_iteration(state, text.size());
}

// The idle resync of a view whose rows are out of order (shuffled_snapshot_text): the same
// rows again, found through the merge's fallback from the sorted walk.
template <class Library>
void out_of_order_merge(benchmark::State& state) {
  const std::string text = shuffled_snapshot_text(rows_of(state));
  typename Library::View view;
  if (!hold(state, view, text)) return;
  for (auto _ : state) {
    const auto outcome = view.apply_snapshot(text);
    if (!outcome || *outcome != Library::merged) {
      state.SkipWithError("the snapshot was not merged");
      break;
    }
  }
  if (view.turns().size() != rows_of(state)) state.SkipWithError("the merge changed the rows");
  set_bytes_per_iteration(state, text.size());
}

// The one-row delta that delta_append applies to a view of `rows` rows.
inline std::string one_row_delta(std::size_t rows) { return delta_text(2, rows, rows, 1); }

// Appends one row, then (not measured) truncates the view back to its size.
template <class Library, bool with_changes>
void delta_append_one(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  typename Library::View view;
  if (!hold(state, view, snapshot_text(rows))) return;
  const std::string append = one_row_delta(rows);
  const std::string truncate = delta_text(1, rows, 0, 0);
  typename Library::Changes changes;
  for (auto _ : state) {
    const auto outcome = time_call(state, [&] {
      return with_changes ? view.apply_delta(append, changes) : view.apply_delta(append);
    });
    if (!outcome || *outcome != Library::applied || !view.apply_delta(truncate)) {
      state.SkipWithError("a delta was not applied");
      break;
    }
  }
  set_bytes_per_iteration(state, append.size());
}

}  // namespace link_bench
