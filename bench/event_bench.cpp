// event_bench.cpp: the EVENT markup parser and echo recognition, beside nlohmann::json
// parsing a JSON string of the same size with escapes just as dense.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "link_client/digest.hpp"
#include "link_proto/event.hpp"
#include "test_support/rows.hpp"
#include "transcript.hpp"

namespace {

using link_client::digest::Json;
using link_proto::event::parse_event;

// Both 64 KiB benchmarks pass this one size to their text generators, so their times can be set
// side by side.
constexpr std::size_t large_element = 64 * 1024;

// Call it after the timing loop, when iterations() is final: 1000 iterations over 65536 bytes
// report 65,536,000 bytes processed.
void set_bytes_per_iteration(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

void run_parse_event(benchmark::State& state, const std::string& text) {
  // One parse outside the loop proves the text is accepted; otherwise the benchmark could time an
  // early rejection and report it as a fast parse.
  if (!parse_event(text)) {
    state.SkipWithError("the markup was not accepted");
    return;
  }
  // The result is a temporary, so destroying it is part of the measured time, as it is in the JSON
  // counterpart.
  for (auto _ : state) benchmark::DoNotOptimize(parse_event(text));
  set_bytes_per_iteration(state, text.size());
}

void event_parse_echo_markup(benchmark::State& state) {
  run_parse_event(state, std::string(link_bench::echo_markup));
}

void event_parse_escaped_64KiB(benchmark::State& state) {
  run_parse_event(state, link_bench::escaped_markup(large_element));
}

void json_parse_escaped_string_64KiB(benchmark::State& state) {
  const std::string text = link_bench::escaped_json_string(large_element);
  // With exceptions turned off, malformed text yields a discarded value, which is not a string and
  // so ends up here too.
  if (!Json::parse(text, nullptr, false).is_string()) {
    state.SkipWithError("nlohmann did not read one string");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text, nullptr, false));
  set_bytes_per_iteration(state, text.size());
}

void echo_own_echo_msg_id(benchmark::State& state) {
  // The entry is built once, so the loop times only the recognition.
  const Json entry = test_support::echo_entry("u-1");
  if (link_client::digest::own_echo_msg_id(entry) != "u-1") {
    state.SkipWithError("the echo was not recognised");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(link_client::digest::own_echo_msg_id(entry));
}

}  // namespace

BENCHMARK(event_parse_echo_markup);
BENCHMARK(event_parse_escaped_64KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_parse_escaped_string_64KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(echo_own_echo_msg_id);
