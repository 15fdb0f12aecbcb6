// session-bench, many conversations: a home screen listing 20 conversation files of n chat
// rows each (English), read as a ratio within one run (docs/performance.md):
//
//   sessions_summary/N   Session::summary(file) of each of the 20 files: the last row,
//                        version, pending count and last item, without loading the rows
//   sessions_open/N      Session::open(file) of each and its summary() from the rows loaded:
//                        what a home screen cost before
//
// Each file holds its rows and two pending sends.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "link_session/session.hpp"
#include "manual_timer.hpp"
#include "transcript.hpp"

namespace {

namespace fs = std::filesystem;
using link_session::Session;

constexpr std::size_t conversations = 20;

// The 20 files, made once for each row count and removed at exit.
struct Conversations {
  explicit Conversations(std::size_t rows) {
    std::random_device random;
    folder = fs::temp_directory_path() / ("link-summary-bench-" + std::to_string(random()));
    fs::create_directories(folder);
    const std::string text = link_bench::chat_snapshot_text(rows, link_bench::Script::latin);
    for (std::size_t i = 0; i < conversations; ++i) {
      files.push_back(folder / ("chat-" + std::to_string(i) + ".db"));
      auto session = Session::open(files.back());
      if (!session || session->on_snapshot(text).save_error ||
          session->send("on its way").step.save_error ||
          session->send("and this one too").step.save_error) {
        error = "a conversation was not made";
        return;
      }
    }
  }
  Conversations(const Conversations&) = delete;
  Conversations& operator=(const Conversations&) = delete;
  Conversations(Conversations&&) = delete;
  Conversations& operator=(Conversations&&) = delete;
  ~Conversations() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
  std::vector<fs::path> files;
  std::string error;
};

Conversations* conversations_of(benchmark::State& state) {
  static std::map<std::size_t, std::unique_ptr<Conversations>> made;
  const auto rows = static_cast<std::size_t>(state.range(0));
  auto& held = made[rows];
  if (!held) held = std::make_unique<Conversations>(rows);
  if (!held->error.empty()) {
    state.SkipWithError(held->error.c_str());
    return nullptr;
  }
  return held.get();
}

void sessions_summary(benchmark::State& state) {
  Conversations* held = conversations_of(state);
  if (held == nullptr) return;
  for (auto _ : state) {
    const std::size_t shown = link_bench::time_call(state, [&] {
      std::size_t pending = 0;
      for (const fs::path& file : held->files) {
        auto summary = Session::summary(file);
        if (!summary || !summary->last_item) return std::size_t{0};
        pending += summary->pending;
      }
      return pending;
    });
    if (shown != 2 * conversations) return state.SkipWithError("a summary was not read");
  }
}

void sessions_open(benchmark::State& state) {
  Conversations* held = conversations_of(state);
  if (held == nullptr) return;
  for (auto _ : state) {
    const std::size_t shown = link_bench::time_call(state, [&] {
      std::size_t pending = 0;
      for (const fs::path& file : held->files) {
        auto session = Session::open(file);
        if (!session) return std::size_t{0};
        auto summary = session->summary();
        if (!summary || !summary->last_item) return std::size_t{0};
        pending += summary->pending;
      }
      return pending;
    });
    if (shown != 2 * conversations) return state.SkipWithError("a session was not opened");
  }
}

}  // namespace

BENCHMARK(sessions_summary)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sessions_open)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
