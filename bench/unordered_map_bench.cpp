// unordered_map_bench.cpp: the out-of-order merge on the library built with std::unordered_map
// for the merge's fallback table (link_bench_unordered_map_client: the same sources, in the
// namespace link_client_unordered_map), beside the hand-written table of the library in the
// same run.
//   snapshot_out_of_order_merge_unordered_map  vs snapshot_out_of_order_merge (digest_bench.cpp)
//   out_of_order_merge_table_cost              the same merge on a view of each build, timed
//                                               one right after the other in alternating order;
//                                               its counter is the ratio of the two sums
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "link_client/digest.hpp"
#include "transcript.hpp"
#include "view_applies.hpp"
#include "view_handle.hpp"

namespace {

struct UnorderedMap {
  using View = link_client::digest::DigestView;
  using Changes = link_client::digest::RowChanges;
  static constexpr auto applied = link_client::digest::DeltaOutcome::Applied;
  static constexpr auto merged = link_client::digest::SnapshotOutcome::Merged;
};

void snapshot_out_of_order_merge_unordered_map(benchmark::State& state) {
  link_bench::out_of_order_merge<UnorderedMap>(state);
}

void out_of_order_merge_table_cost(benchmark::State& state) {
  const std::string snapshot = link_bench::shuffled_snapshot_text(link_bench::rows_of(state));
  const std::unique_ptr<link_bench::ViewHandle> views[] = {
      link_bench::tracked_view(),
      std::make_unique<link_bench::ViewOf<link_client::digest::DigestView>>()};
  for (const auto& view : views) {
    if (!view->apply_snapshot(snapshot)) state.SkipWithError("the snapshot was refused");
  }
  std::chrono::steady_clock::duration spent[2] = {};
  std::size_t first = 0;
  for (auto _ : state) {
    for (const std::size_t which : {first, 1 - first}) {
      const auto start = std::chrono::steady_clock::now();
      const bool done = views[which]->apply_snapshot(snapshot);
      spent[which] += std::chrono::steady_clock::now() - start;
      if (!done) {
        state.SkipWithError("a merge failed");
        return;
      }
    }
    first = 1 - first;
  }
  state.counters["hand_over_unordered_map"] = std::chrono::duration<double>(spent[0]).count() /
                                              std::chrono::duration<double>(spent[1]).count();
}

}  // namespace

BENCHMARK(snapshot_out_of_order_merge_unordered_map)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(out_of_order_merge_table_cost)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
