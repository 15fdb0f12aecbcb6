// untracked_bench.cpp: the apply benchmarks of view_applies.hpp on the library built without
// keeping the consistency answer (link_bench_untracked_client: the same sources, in the
// namespace link_client_untracked), beside the same benchmarks on the library in
// digest_bench.cpp: "..._untracked" vs the name without, same row count.
#include <benchmark/benchmark.h>

#include <memory>

#include "link_client/digest.hpp"
#include "view_applies.hpp"
#include "view_handle.hpp"

namespace {

struct Untracked {
  using View = link_client::digest::DigestView;
  using Changes = link_client::digest::RowChanges;
  static constexpr auto applied = link_client::digest::DeltaOutcome::Applied;
  static constexpr auto merged = link_client::digest::SnapshotOutcome::Merged;
};

void snapshot_idle_merge_untracked(benchmark::State& state) {
  link_bench::idle_merge<Untracked, false>(state);
}
void delta_append_untracked(benchmark::State& state) {
  link_bench::delta_append_one<Untracked, false>(state);
}

}  // namespace

std::unique_ptr<link_bench::ViewHandle> link_bench::untracked_view() {
  return std::make_unique<ViewOf<link_client::digest::DigestView>>();
}

BENCHMARK(snapshot_idle_merge_untracked)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(delta_append_untracked)->Arg(100)->Arg(10'000)->UseManualTime();
