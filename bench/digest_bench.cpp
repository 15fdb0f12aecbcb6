// digest_bench.cpp: DigestView's apply and read operations on generated transcripts, each
// beside its baseline in the same run.
//
// Pairs to compare (same row count):
//   snapshot_replace        vs snapshot_json_parse   nlohmann::json::parse of the same text;
//                                                     the call alone, freeing left out
//   snapshot_idle_merge     vs snapshot_json_parse   the view already holds what the snapshot
//                           (and _and_free)           carries; like for like, nlohmann also
//                                                     frees the document it made
//   snapshot_index_pass     vs snapshot_json_parse   the checking and indexing pass alone
//   snapshot_out_of_order_merge vs snapshot_idle_merge  the same idle resync of rows held out
//                                                     of order: the merge's fallback table
//   ..._with_changes        vs the same without      the overloads that report a change list
//   delta_append/10000      vs delta_append/100      a one-row delta, the call alone
//   view_cursor             vs cursor_json_walk      the cursor read from the rows' index, and
//                                                     the walk over JSON rows it replaced
//   view_cursor(_drifted)/1000000 vs /100          the cursor kept by the applies, of a
//                                                     consistent view and of a drifted one
//   view_inconsistency(_drifted)/10000 vs /100, and vs delta_append/10000: the kept answer
//   inconsistency_full_walk  the check that walked every row, as it was
//   ..._untracked           vs the same without      (untracked_bench.cpp) the applies of a
//                                                     build that keeps no consistency answer
// bench/ratios.py turns a run's JSON output into the table of docs/performance.md.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document_index.hpp"
#include "link_client/digest.hpp"
#include "manual_timer.hpp"
#include "seq_walk.hpp"
#include "test_support/drift.hpp"
#include "transcript.hpp"
#include "view_applies.hpp"
#include "view_handle.hpp"

namespace {

using link_client::digest::DeltaOutcome;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChanges;
using link_client::digest::Seq;
using link_client::digest::SnapshotOutcome;

using link_bench::hold;
using link_bench::rows_of;
using link_bench::set_bytes_per_iteration;

// This build of the library, for the benchmarks of view_applies.hpp.
struct Tracked {
  using View = DigestView;
  using Changes = RowChanges;
  static constexpr auto applied = DeltaOutcome::Applied;
  static constexpr auto merged = SnapshotOutcome::Merged;
};

Json parse_or_skip(benchmark::State& state, const std::string& text) {
  Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) state.SkipWithError("nlohmann rejected the text");
  return document;
}

void snapshot_json_parse(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  if (parse_or_skip(state, text).is_discarded()) return;
  for (auto _ : state) {
    const Json document =
        link_bench::time_call(state, [&text] { return Json::parse(text, nullptr, false); });
  }
  set_bytes_per_iteration(state, text.size());
}

void snapshot_json_parse_and_free(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  if (parse_or_skip(state, text).is_discarded()) return;
  for (auto _ : state) {
    Json document = Json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(document);
  }
  set_bytes_per_iteration(state, text.size());
}

void snapshot_index_pass(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  link_client::digest::detail::SnapshotIndex index;
  for (auto _ : state) {
    if (!link_client::digest::detail::index_snapshot(text, index)) {
      state.SkipWithError("the pass refused the snapshot");
      break;
    }
    benchmark::DoNotOptimize(index.rows.data());
  }
  set_bytes_per_iteration(state, text.size());
}

void snapshot_replace(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  for (auto _ : state) {
    DigestView view;
    const auto outcome =
        link_bench::time_call(state, [&view, &text] { return view.apply_snapshot(text); });
    if (!outcome || *outcome != SnapshotOutcome::Replaced) {
      state.SkipWithError("the snapshot did not replace the empty view");
      break;
    }
  }
  set_bytes_per_iteration(state, text.size());
}

void snapshot_idle_merge(benchmark::State& state) { link_bench::idle_merge<Tracked, false>(state); }
void snapshot_out_of_order_merge(benchmark::State& state) {
  link_bench::out_of_order_merge<Tracked>(state);
}
void snapshot_idle_merge_with_changes(benchmark::State& state) {
  link_bench::idle_merge<Tracked, true>(state);
}

using link_bench::one_row_delta;

void delta_json_parse(benchmark::State& state) {
  const std::string text = one_row_delta(rows_of(state));
  if (parse_or_skip(state, text).is_discarded()) return;
  for (auto _ : state) {
    const Json document =
        link_bench::time_call(state, [&text] { return Json::parse(text, nullptr, false); });
  }
  set_bytes_per_iteration(state, text.size());
}

void delta_append(benchmark::State& state) { link_bench::delta_append_one<Tracked, false>(state); }
void delta_append_with_changes(benchmark::State& state) {
  link_bench::delta_append_one<Tracked, true>(state);
}

// Views as a session leaves them: built by one delta of n rows, then grown row by row up to
// 2n rows, when a fresh view (not measured) takes over.
void delta_grow(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  const std::string start = link_bench::delta_text(1, 0, 0, rows);
  std::vector<std::string> appends;
  appends.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    appends.push_back(link_bench::delta_text(2 + i, rows + i, rows + i, 1));
  }
  std::unique_ptr<DigestView> view;
  std::size_t next = rows;
  for (auto _ : state) {
    if (next == rows) {
      view = std::make_unique<DigestView>();
      if (!view->apply_delta(start)) {
        state.SkipWithError("the first delta was not applied");
        break;
      }
      next = 0;
    }
    const std::string& append = appends[next++];
    const auto outcome =
        link_bench::time_call(state, [&view, &append] { return view->apply_delta(append); });
    if (!outcome || *outcome != DeltaOutcome::Applied) {
      state.SkipWithError("a delta was not applied");
      break;
    }
  }
  set_bytes_per_iteration(state, appends.front().size());
}

void view_cursor(benchmark::State& state) {
  DigestView view;
  if (!hold(state, view, link_bench::snapshot_text(rows_of(state)))) return;
  for (auto _ : state) benchmark::DoNotOptimize(view.cursor());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The cursor of a view that drifted, as the session reads it on the resync that repairs it:
// the open turn's delta was lost and the next one appended after it, and the highest
// number is then not in the last row.
void view_cursor_drifted(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  DigestView view;
  if (!hold(state, view, link_bench::snapshot_text(rows))) return;
  if (!view.apply_delta(link_bench::delta_text(2, rows, 0, 1)) || !view.inconsistency()) {
    state.SkipWithError("the view did not drift");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(view.cursor());
}

// The cursor as it was computed while rows were held as JSON values: every row's sequence
// numbers walked on every call.
void cursor_json_walk(benchmark::State& state) {
  const Json document = parse_or_skip(state, link_bench::snapshot_text(rows_of(state)));
  if (document.is_discarded()) return;
  const std::vector<Json> rows = document["turns"].get<std::vector<Json>>();
  for (auto _ : state) {
    std::optional<Seq> highest;
    for (const Json& row : rows) {
      link_client::digest::detail::for_each_turn_seq(row, [&highest](Seq seq) {
        if (!highest || seq > *highest) highest = seq;
        return true;
      });
    }
    benchmark::DoNotOptimize(highest);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void view_seqs(benchmark::State& state) {
  DigestView view;
  if (!hold(state, view, link_bench::snapshot_text(rows_of(state)))) return;
  for (auto _ : state) benchmark::DoNotOptimize(view.seqs());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The consistency check an app runs after every apply, on a view that holds a transcript
// as the gateway sent it (no answer) and on one that drifted: the delta closing the open
// turn was lost, and the next one appended after it (the answer names the open turn).
template <bool drifted>
void inconsistency_check(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  DigestView view;
  if (!hold(state, view, link_bench::snapshot_text(rows))) return;
  if (drifted && !view.apply_delta(link_bench::delta_text(2, rows, rows, 1))) {
    state.SkipWithError("the drifting delta was not applied");
    return;
  }
  if (view.inconsistency().has_value() != drifted) {
    state.SkipWithError("the view does not answer as it should");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(view.inconsistency());
}
void view_inconsistency(benchmark::State& state) { inconsistency_check<false>(state); }
void view_inconsistency_drifted(benchmark::State& state) { inconsistency_check<true>(state); }

// The check as it was first written, walking every row with a hash table of the keys: what
// each call cost before the applies kept the answer.
void inconsistency_full_walk(benchmark::State& state) {
  DigestView view;
  if (!hold(state, view, link_bench::snapshot_text(rows_of(state)))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(test_support::reference_inconsistency(view.turns()));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// What keeping the consistency answer costs an apply, as one ratio: each iteration times the
// same apply on a view of this build and on one of the build without the kept answer, one
// right after the other (in alternating order), so that the load of a shared machine falls
// on both alike. The counter tracked_over_untracked is the ratio of the two sums.
enum class Apply { OneRowDelta, IdleMerge };
template <Apply apply>
void tracking_cost(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  const std::string snapshot = link_bench::snapshot_text(rows);
  const std::string append = one_row_delta(rows);
  const std::string truncate = link_bench::delta_text(1, rows, 0, 0);
  const std::unique_ptr<link_bench::ViewHandle> views[] = {link_bench::tracked_view(),
                                                           link_bench::untracked_view()};
  for (const auto& view : views) {
    if (!view->apply_snapshot(snapshot)) state.SkipWithError("the snapshot was refused");
  }
  std::chrono::steady_clock::duration spent[2] = {};
  std::size_t first = 0;
  for (auto _ : state) {
    for (const std::size_t which : {first, 1 - first}) {
      link_bench::ViewHandle& view = *views[which];
      const auto start = std::chrono::steady_clock::now();
      const bool done =
          apply == Apply::OneRowDelta ? view.apply_delta(append) : view.apply_snapshot(snapshot);
      spent[which] += std::chrono::steady_clock::now() - start;
      if (!done || (apply == Apply::OneRowDelta && !view.apply_delta(truncate))) {
        state.SkipWithError("an apply failed");
        return;
      }
    }
    first = 1 - first;
  }
  state.counters["tracked_over_untracked"] = std::chrono::duration<double>(spent[0]).count() /
                                             std::chrono::duration<double>(spent[1]).count();
}
void delta_append_tracking_cost(benchmark::State& state) {
  tracking_cost<Apply::OneRowDelta>(state);
}
void snapshot_idle_merge_tracking_cost(benchmark::State& state) {
  tracking_cost<Apply::IdleMerge>(state);
}

// Materialising rows as JSON values, as an app does for the rows it shows.
void row_json(benchmark::State& state) {
  DigestView view;
  if (!hold(state, view, link_bench::snapshot_text(100))) return;
  const std::size_t shown = rows_of(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < shown; ++i) benchmark::DoNotOptimize(view.turns()[i].json());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr std::int64_t few_rows = 100;
constexpr std::int64_t some_rows = 1'000;
constexpr std::int64_t many_rows = 10'000;
constexpr std::int64_t most_rows = 100'000;
constexpr std::int64_t all_rows = 1'000'000;

}  // namespace

std::unique_ptr<link_bench::ViewHandle> link_bench::tracked_view() {
  return std::make_unique<ViewOf<DigestView>>();
}

BENCHMARK(snapshot_json_parse)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Arg(most_rows)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_json_parse_and_free)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Arg(most_rows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_index_pass)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Arg(most_rows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_replace)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Arg(most_rows)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_idle_merge)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Arg(most_rows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_out_of_order_merge)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Arg(most_rows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_idle_merge_with_changes)
    ->Arg(few_rows)
    ->Arg(some_rows)
    ->Arg(many_rows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(delta_json_parse)->Arg(few_rows)->Arg(many_rows)->UseManualTime();
BENCHMARK(delta_append)->Arg(few_rows)->Arg(many_rows)->UseManualTime();
BENCHMARK(delta_append_with_changes)->Arg(few_rows)->Arg(many_rows)->UseManualTime();
BENCHMARK(delta_grow)->Arg(few_rows)->Arg(many_rows)->UseManualTime();
BENCHMARK(view_cursor)->Arg(few_rows)->Arg(many_rows)->Arg(most_rows)->Arg(all_rows);
BENCHMARK(view_cursor_drifted)->Arg(few_rows)->Arg(many_rows)->Arg(most_rows)->Arg(all_rows);
BENCHMARK(cursor_json_walk)->Arg(few_rows)->Arg(many_rows);
BENCHMARK(view_seqs)->Arg(few_rows)->Arg(many_rows);
BENCHMARK(row_json)->Arg(1)->Arg(20);
BENCHMARK(view_inconsistency)->Arg(few_rows)->Arg(many_rows);
BENCHMARK(view_inconsistency_drifted)->Arg(few_rows)->Arg(many_rows);
BENCHMARK(delta_append_tracking_cost)->Arg(few_rows)->Arg(many_rows);
BENCHMARK(snapshot_idle_merge_tracking_cost)
    ->Arg(few_rows)
    ->Arg(many_rows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(inconsistency_full_walk)->Arg(few_rows)->Arg(many_rows)->Unit(benchmark::kMicrosecond);
