// unscreened_bench.cpp: session_on_delta on the session library built without making its
// screen (link_bench_unscreened_session: the same sources, in the namespace
// link_session_unscreened), beside session_on_delta on the library in session_bench.cpp: the
// call without a screen and with it, in one run.
#include <benchmark/benchmark.h>

#include "link_session/session.hpp"
#include "session_delta.hpp"

namespace {

void session_on_delta_unscreened(benchmark::State& state) {
  link_bench::session_on_delta<link_session::Session>(state);
}

}  // namespace

BENCHMARK(session_on_delta_unscreened)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
