// c-interface-bench: what the C interface (link_client.h) adds to the C++ view's applies.
//
//   c_idle_merge/N    vs cpp_idle_merge/N    a snapshot of the N rows the view already holds,
//                                            with the change list, through each interface
//   c_delta_row/N     vs cpp_delta_row/N     a one-row delta rewriting the last of N rows
//   c_replace/N       vs cpp_replace/N       replace_with_snapshot with a snapshot of N rows
// Both sides of a pair do the same work on the same text; the C side adds its argument
// checks, the copy of the change list into its C form and the exception boundary.
//   c_inconsistency/N                        link_view_inconsistency on a consistent view of
//                                            N rows, to set beside c_delta_row/N: the check
//                                            the header asks for after every apply
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "link_client/digest.hpp"
#include "link_client/link_client.h"
#include "transcript.hpp"

namespace {

using link_client::digest::DigestView;
using link_client::digest::RowChanges;

std::size_t rows_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// The delta that rewrites the last closed row of a transcript of `rows` rows with itself.
std::string last_row_delta(std::size_t rows) {
  return link_bench::delta_text(1, rows - 1, rows - 1, 1);
}

// A view of the C interface, freed at the end of the scope.
struct CView {
  link_view* view = nullptr;
  CView() { (void)link_view_new(&view); }
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;
  ~CView() { link_view_free(view); }
};

bool c_apply(benchmark::State& state, link_view* view, const std::string& text, bool snapshot) {
  link_outcome outcome = LINK_APPLIED;
  const link_change* changes = nullptr;
  std::size_t count = 0;
  const link_status status = snapshot
                                 ? link_view_apply_snapshot(view, text.data(), text.size(),
                                                            &outcome, &changes, &count, nullptr)
                                 : link_view_apply_delta(view, text.data(), text.size(), &outcome,
                                                         &changes, &count, nullptr);
  if (status != LINK_OK) state.SkipWithError("the C apply failed");
  benchmark::DoNotOptimize(changes);
  return status == LINK_OK;
}

void c_idle_merge(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  CView held;
  if (!c_apply(state, held.view, text, true)) return;
  for (auto _ : state) {
    if (!c_apply(state, held.view, text, true)) break;
  }
}

void cpp_idle_merge(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  DigestView view;
  RowChanges changes;
  if (!view.apply_snapshot(text, changes)) state.SkipWithError("the snapshot did not apply");
  for (auto _ : state) {
    if (!view.apply_snapshot(text, changes)) {
      state.SkipWithError("the snapshot did not apply");
      break;
    }
    benchmark::DoNotOptimize(changes.data());
  }
}

void c_delta_row(benchmark::State& state) {
  const std::string snapshot = link_bench::snapshot_text(rows_of(state));
  const std::string delta = last_row_delta(rows_of(state));
  CView held;
  if (!c_apply(state, held.view, snapshot, true)) return;
  for (auto _ : state) {
    if (!c_apply(state, held.view, delta, false)) break;
  }
}

void cpp_delta_row(benchmark::State& state) {
  const std::string snapshot = link_bench::snapshot_text(rows_of(state));
  const std::string delta = last_row_delta(rows_of(state));
  DigestView view;
  RowChanges changes;
  if (!view.apply_snapshot(snapshot, changes)) state.SkipWithError("the snapshot did not apply");
  for (auto _ : state) {
    if (!view.apply_delta(delta, changes)) {
      state.SkipWithError("the delta did not apply");
      break;
    }
    benchmark::DoNotOptimize(changes.data());
  }
}

void c_replace(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  CView held;
  if (!c_apply(state, held.view, text, true)) return;
  for (auto _ : state) {
    link_outcome outcome = LINK_APPLIED;
    const link_change* changes = nullptr;
    std::size_t count = 0;
    if (link_view_replace_with_snapshot(held.view, text.data(), text.size(), &outcome, &changes,
                                        &count, nullptr) != LINK_OK) {
      state.SkipWithError("the C replace failed");
      break;
    }
    benchmark::DoNotOptimize(changes);
  }
}

void cpp_replace(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  DigestView view;
  RowChanges changes;
  if (!view.apply_snapshot(text, changes)) state.SkipWithError("the snapshot did not apply");
  for (auto _ : state) {
    if (!view.replace_with_snapshot(text, changes)) {
      state.SkipWithError("the replace failed");
      break;
    }
    benchmark::DoNotOptimize(changes.data());
  }
}

void c_inconsistency(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  CView held;
  if (!c_apply(state, held.view, text, true)) return;
  for (auto _ : state) {
    char* description = nullptr;
    if (link_view_inconsistency(held.view, &description, nullptr) != LINK_OK ||
        description != nullptr) {
      state.SkipWithError("the view is not consistent");
      link_free(description);
      break;
    }
    benchmark::DoNotOptimize(description);
  }
}

}  // namespace

BENCHMARK(c_idle_merge)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(cpp_idle_merge)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(c_delta_row)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(cpp_delta_row)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(c_replace)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(cpp_replace)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(c_inconsistency)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
