// manual_timer.hpp: timing one call inside a benchmark registered with UseManualTime().
//
// Whatever the iteration does before or after the call (building a view, freeing a result)
// stays out of the measurement without the cost of PauseTiming/ResumeTiming:
//
//   for (auto _ : state) {
//     link_client::digest::DigestView view;                        // not measured
//     auto outcome = link_bench::time_call(state, [&] { return view.apply_snapshot(text); });
//   }                                                              // freeing: not measured
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace link_bench {

// Calls `call`, records its duration as the iteration's time and returns its result.
template <class Call>
auto time_call(benchmark::State& state, Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  const auto stop = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(result);
  state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  return result;
}

}  // namespace link_bench
