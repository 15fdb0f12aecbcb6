// chat_bench.cpp: the snapshot applies on a chat's text (chat_snapshot_text: rows of about
// 1.2 KB with escapes, words beyond ASCII and an echo every second row), in English and in
// Chinese and Japanese, each beside its baselines in the same run.
//
// Pairs to compare (same row count, same script):
//   chat_replace      vs chat_json_parse   nlohmann::json::parse of the same text, the call
//   chat_idle_merge   vs chat_json_parse    alone (freeing left out); and vs chat_simdjson
//   chat_index_pass   vs chat_json_parse    the checking and indexing pass alone
//   chat_simdjson                            simdjson's On-Demand walk of the same text,
//                                            reading every sequence number (Debian's
//                                            libsimdjson-dev; left out when not installed)
//   chat_cjk_...      vs chat_...           the same on the CJK text (about the same bytes)
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#ifdef LINK_BENCH_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include "document_index.hpp"
#include "link_client/digest.hpp"
#include "manual_timer.hpp"
#include "transcript.hpp"
#include "view_applies.hpp"

namespace {

using link_bench::rows_of;
using link_bench::Script;
using link_bench::set_bytes_per_iteration;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::SnapshotOutcome;

template <Script script>
void json_parse(benchmark::State& state) {
  const std::string text = link_bench::chat_snapshot_text(rows_of(state), script);
  if (Json::parse(text, nullptr, false).is_discarded()) {
    state.SkipWithError("nlohmann rejected the text");
    return;
  }
  for (auto _ : state) {
    const Json document =
        link_bench::time_call(state, [&text] { return Json::parse(text, nullptr, false); });
  }
  set_bytes_per_iteration(state, text.size());
}

template <Script script>
void index_pass(benchmark::State& state) {
  const std::string text = link_bench::chat_snapshot_text(rows_of(state), script);
  link_client::digest::detail::SnapshotIndex index;
  for (auto _ : state) {
    if (!link_client::digest::detail::index_snapshot(text, index)) {
      state.SkipWithError("the pass refused the snapshot");
      break;
    }
    benchmark::DoNotOptimize(index.rows.data());
  }
  // Every second closed row holds one echo.
  if (index.echo_ids.size() != (rows_of(state) - 1) / 2) {
    state.SkipWithError("the pass did not find every echo");
  }
  set_bytes_per_iteration(state, text.size());
}

template <Script script>
void replace(benchmark::State& state) {
  const std::string text = link_bench::chat_snapshot_text(rows_of(state), script);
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

template <Script script>
void idle_merge(benchmark::State& state) {
  const std::string text = link_bench::chat_snapshot_text(rows_of(state), script);
  DigestView view;
  if (!link_bench::hold(state, view, text)) return;
  for (auto _ : state) {
    const auto outcome = view.apply_snapshot(text);
    if (!outcome || *outcome != SnapshotOutcome::Merged) {
      state.SkipWithError("the snapshot was not merged");
      break;
    }
  }
  if (view.turns().size() != rows_of(state)) state.SkipWithError("the merge changed the rows");
  set_bytes_per_iteration(state, text.size());
}

#ifdef LINK_BENCH_HAVE_SIMDJSON
// simdjson's On-Demand walk: every row's input_seq and the "seq" of the body under each
// entry's first key, summed so that none is skipped. The parser and the padded copy of the
// text are made once, outside the loop.
template <Script script>
void simdjson_walk(benchmark::State& state) {
  const simdjson::padded_string text(link_bench::chat_snapshot_text(rows_of(state), script));
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    std::size_t count = 0;
    auto walk = [&]() -> simdjson::error_code {
      simdjson::ondemand::document document;
      if (auto error = parser.iterate(text).get(document)) return error;
      simdjson::ondemand::array turns;
      if (auto error = document["turns"].get_array().get(turns)) return error;
      for (auto row_value : turns) {
        simdjson::ondemand::object row;
        if (auto error = row_value.get_object().get(row)) return error;
        for (auto field : row) {
          std::string_view key;
          if (auto error = field.unescaped_key().get(key)) return error;
          if (key == "input_seq") {
            std::uint64_t seq = 0;
            if (field.value().get_uint64().get(seq) == simdjson::SUCCESS) {
              sum += seq;
              ++count;
            }
          } else if (key == "entries") {
            simdjson::ondemand::array entries;
            if (auto error = field.value().get_array().get(entries)) return error;
            for (auto entry_value : entries) {
              simdjson::ondemand::object entry;
              if (auto error = entry_value.get_object().get(entry)) return error;
              for (auto kind : entry) {
                simdjson::ondemand::object body;
                if (kind.value().get_object().get(body) != simdjson::SUCCESS) break;
                std::uint64_t seq = 0;
                if (body["seq"].get_uint64().get(seq) == simdjson::SUCCESS) {
                  sum += seq;
                  ++count;
                }
                break;  // the body under the first key only
              }
            }
          }
        }
      }
      return simdjson::SUCCESS;
    };
    if (walk() != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the text");
      break;
    }
    benchmark::DoNotOptimize(sum);
    if (count != 3 * (rows_of(state) - 1)) {
      state.SkipWithError("simdjson did not read every sequence number");
      break;
    }
  }
  set_bytes_per_iteration(state, text.size());
}
#endif

void chat_json_parse(benchmark::State& state) { json_parse<Script::latin>(state); }
void chat_cjk_json_parse(benchmark::State& state) { json_parse<Script::cjk>(state); }
void chat_index_pass(benchmark::State& state) { index_pass<Script::latin>(state); }
void chat_cjk_index_pass(benchmark::State& state) { index_pass<Script::cjk>(state); }
void chat_replace(benchmark::State& state) { replace<Script::latin>(state); }
void chat_cjk_replace(benchmark::State& state) { replace<Script::cjk>(state); }
void chat_idle_merge(benchmark::State& state) { idle_merge<Script::latin>(state); }
void chat_cjk_idle_merge(benchmark::State& state) { idle_merge<Script::cjk>(state); }

constexpr std::int64_t sizes[] = {100, 1'000, 10'000, 100'000};

void chat_sizes(benchmark::internal::Benchmark* benchmark) {
  for (const std::int64_t rows : sizes) benchmark->Arg(rows);
  benchmark->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(chat_json_parse)->Apply(chat_sizes)->UseManualTime();
BENCHMARK(chat_cjk_json_parse)->Apply(chat_sizes)->UseManualTime();
BENCHMARK(chat_index_pass)->Apply(chat_sizes);
BENCHMARK(chat_cjk_index_pass)->Apply(chat_sizes);
BENCHMARK(chat_replace)->Apply(chat_sizes)->UseManualTime();
BENCHMARK(chat_cjk_replace)->Apply(chat_sizes)->UseManualTime();
BENCHMARK(chat_idle_merge)->Apply(chat_sizes);
BENCHMARK(chat_cjk_idle_merge)->Apply(chat_sizes);

#ifdef LINK_BENCH_HAVE_SIMDJSON
namespace {
void chat_simdjson(benchmark::State& state) { simdjson_walk<Script::latin>(state); }
void chat_cjk_simdjson(benchmark::State& state) { simdjson_walk<Script::cjk>(state); }
}  // namespace
BENCHMARK(chat_simdjson)->Apply(chat_sizes);
BENCHMARK(chat_cjk_simdjson)->Apply(chat_sizes);
#endif
