// session-bench, streaming: an agent's reply streamed token by token into the open turn of a
// session kept in a file, read as a ratio within one run (docs/performance.md):
//
//   session_stream_token/F/N   one delta that grows the open turn by a token (five bytes)
//                              in a file session of N chat rows (English); the reply starts
//                              again once it holds 10,000 bytes (2,000 tokens). F = 0: as the
//                              session runs, the open turn kept in memory until something
//                              else is saved; F = 1: flush() after every token, which writes
//                              it at once as every delta was written before.
//
// Its counters, per token: bytes_written (the bytes the process handed to write(), from
// /proc/self/io; Linux only, else absent), writes and syncs (the file operations SQLite
// asked for, counted by a file layer of the store's tests).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "link_session/session.hpp"
#include "manual_timer.hpp"
#include "open_with_vfs.hpp"
#include "opener.hpp"
#include "support/fault_vfs.hpp"
#include "transcript.hpp"

namespace {

using link_session::Session;
using link_session::Step;
using Kind = store_test_support::FaultVfs::Kind;

// What this process has handed to write() so far; absent where /proc/self/io is not.
std::optional<std::uint64_t> bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "wchar:") return value;
  }
  return std::nullopt;
}

// The open turn holding `reply`, as a delta from row `from`.
std::string open_turn_delta(std::uint64_t version, std::size_t from, const std::string& reply) {
  return R"({"version":)" + std::to_string(version) + R"(,"from":)" + std::to_string(from) +
         R"(,"turns":[{"input":"And the tests?","entries":[{"Agent":{"text":")" + reply +
         R"("}}],"partial":true}]})";
}

void session_stream_token(benchmark::State& state) {
  const bool flush_each = state.range(0) != 0;
  const auto rows = static_cast<std::size_t>(state.range(1));
  std::random_device random;
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("link-stream-bench-" + std::to_string(random()) + ".db");
  {
    store_test_support::FaultVfs vfs("link-stream-bench");
    auto opened =
        link_session::detail::Opener::open(link_store::detail::open_with_vfs(file, vfs.name()));
    if (!opened) {
      state.SkipWithError(opened.error().message.c_str());
      return;
    }
    Session session = std::move(*opened);
    const Step filled =
        session.on_snapshot(link_bench::chat_snapshot_text(rows, link_bench::Script::latin));
    if (filled.error || filled.save_error) {
      state.SkipWithError("the transcript was not saved");
      return;
    }
    std::string reply;
    std::uint64_t version = 1;
    const std::optional<std::uint64_t> written_before = bytes_written();
    vfs.disarm();
    for (auto _ : state) {
      if (reply.size() >= 10000) reply.clear();
      reply += "word ";
      const std::string text = open_turn_delta(++version, rows - 1, reply);
      const Step step = link_bench::time_call(state, [&] {
        Step streamed = session.on_delta(text);
        if (flush_each && !streamed.error) streamed.save_error = session.flush().save_error;
        return streamed;
      });
      if (step.error || step.save_error || step.changes.size() != 1) {
        state.SkipWithError("a token was not applied");
        break;
      }
    }
    const auto tokens = static_cast<double>(state.iterations());
    if (const std::optional<std::uint64_t> written_after = bytes_written();
        written_before && written_after) {
      state.counters["bytes_written"] =
          static_cast<double>(*written_after - *written_before) / tokens;
    }
    state.counters["writes"] = static_cast<double>(vfs.count(Kind::Write)) / tokens;
    state.counters["syncs"] = static_cast<double>(vfs.count(Kind::Sync)) / tokens;
  }
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file.string() + suffix, ignored);
  }
}

}  // namespace

BENCHMARK(session_stream_token)->ArgsProduct({{0, 1}, {100, 10000}})->UseManualTime();
