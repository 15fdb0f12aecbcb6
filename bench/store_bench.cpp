// store_bench.cpp: ViewStore's save and load on generated transcripts, each beside its
// baseline in the same run.
//
// Pairs to compare:
//   store_save_one_row/10000  vs store_save_one_row/100   a one-row delta's save
//                                                          into a store of 10,000 rows and of
//                                                          100; the save alone (one commit)
//   store_load/10000          vs view_snapshot/10000       the view loaded from a store, and
//                                                          apply_snapshot of the same rows'
//                                                          text into an empty view
//   store_save_one_row/100000 vs store_save_one_row/100   the same at 100,000 rows
//   store_save_one_row_with_ids/N vs store_save_one_row/N  the same save with the ids of an
//                                                          app's list (as the session saves)
//   store_save_after_note/10000 vs store_save_after_note/0  a save after note_own_send, with
//                                                          10,000 sends noted before and none
//   store_save_idle/10000                                  a save with nothing changed: no write
//   store_repair_same_rows/N  vs store_snapshot_idle/N     a snapshot of the rows held, as a
//                                                          replace (a drift repair) and as a
//                                                          merge, each with its save
//   store_repair_one_row/N    vs store_repair_same_rows/N  the same repair when one row differs
// The store lives in the system's temporary folder; each save is a real commit to its file
// (synchronous=FULL). bench/ratios.py turns a run's JSON output into the table of
// docs/performance.md.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "manual_timer.hpp"
#include "transcript.hpp"

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::RowChanges;
using link_store::ViewStore;

std::size_t rows_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// A store file of its own under the temporary folder, removed with its log at the end.
class StoreFile {
 public:
  StoreFile() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("link-store-bench-" + std::to_string(random()) + ".db");
  }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;
  StoreFile(StoreFile&&) = delete;
  StoreFile& operator=(StoreFile&&) = delete;
  ~StoreFile() {
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path_.string() + suffix, error);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A view of `rows` rows (a transcript ending in the open turn) saved whole into `file`.
bool fill(benchmark::State& state, const StoreFile& file, std::size_t rows, DigestView& view,
          std::expected<ViewStore, link_store::Error>& store) {
  store = ViewStore::open(file.path());
  if (!store) return state.SkipWithError(store.error().message.c_str()), false;
  if (auto snapshot = view.apply_snapshot(link_bench::snapshot_text(rows)); !snapshot) {
    return state.SkipWithError(snapshot.error().message.c_str()), false;
  }
  if (auto saved = store->save(view); !saved) {
    return state.SkipWithError(saved.error().message.c_str()), false;
  }
  return true;
}

// The usual delta of a live conversation: the open turn replaced by a new version of itself,
// one Changed row, alternating between a closed turn and the open turn.
void store_save_one_row(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = std::unexpected(link_store::Error{});
  if (!fill(state, file, rows, view, store)) return;
  const std::string closing = link_bench::delta_text(1, rows - 1, rows - 1, 1);
  const std::string reopened = "{\"version\":2,\"from\":" + std::to_string(rows - 1) +
                               ",\"turns\":[" + link_bench::open_row_text() + "]}";
  RowChanges changes;
  bool closed = false;
  for (auto _ : state) {
    if (!view.apply_delta(closed ? reopened : closing, changes)) {
      return state.SkipWithError("the delta was refused");
    }
    closed = !closed;
    const auto saved = link_bench::time_call(state, [&] { return store->save(view); });
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
  }
}

// The same with the ids of an app's list, as the session saves them: each row written asks
// for its id, and the counter moves on with every save.
void store_save_one_row_with_ids(benchmark::State& state) {
  const std::size_t rows = rows_of(state);
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = std::unexpected(link_store::Error{});
  if (!fill(state, file, rows, view, store)) return;
  const std::string closing = link_bench::delta_text(1, rows - 1, rows - 1, 1);
  const std::string reopened = "{\"version\":2,\"from\":" + std::to_string(rows - 1) +
                               ",\"turns\":[" + link_bench::open_row_text() + "]}";
  RowChanges changes;
  bool closed = false;
  std::uint64_t next = 1;
  link_store::ItemIds ids{
      .row = [&](std::size_t row) { return row + 1; },
      .send = [](std::string_view) { return std::uint64_t{0}; },
  };
  for (auto _ : state) {
    if (!view.apply_delta(closed ? reopened : closing, changes)) {
      return state.SkipWithError("the delta was refused");
    }
    closed = !closed;
    ids.next = ++next;
    const auto saved = link_bench::time_call(state, [&] { return store->save(view, ids); });
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
  }
}

// A send noted, then the save, in a store that holds `sends` noted sends besides (and 100
// rows); the send is forgotten and saved again, untimed, before the next round.
void store_save_after_note(benchmark::State& state) {
  const auto sends = static_cast<std::size_t>(state.range(0));
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = std::unexpected(link_store::Error{});
  if (!fill(state, file, 100, view, store)) return;
  for (std::size_t i = 0; i < sends; ++i) view.note_own_send("sent-" + std::to_string(i));
  if (auto saved = store->save(view); !saved) {
    return state.SkipWithError(saved.error().message.c_str());
  }
  for (auto _ : state) {
    view.note_own_send("new-send");
    const auto saved = link_bench::time_call(state, [&] { return store->save(view); });
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
    view.forget_own_send("new-send");
    if (auto again = store->save(view); !again) {
      return state.SkipWithError(again.error().message.c_str());
    }
  }
}

void store_save_idle(benchmark::State& state) {
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = std::unexpected(link_store::Error{});
  if (!fill(state, file, rows_of(state), view, store)) return;
  for (auto _ : state) {
    const auto saved = link_bench::time_call(state, [&] { return store->save(view); });
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
  }
}

// A resync answered on a file, by the rows held (chat rows, English): store_snapshot_idle
// merges the snapshot and saves (nothing differs: no write); store_repair_same_rows replaces
// the rows by it, as after drift, and saves; store_repair_one_row does the same with a
// snapshot in which one row in the middle differs from the rows held (alternately one and
// the other, so that each save writes that row). The apply and the save are timed together.
void snapshot_and_save(benchmark::State& state, bool replace, bool one_row_differs) {
  const std::size_t rows = rows_of(state);
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = ViewStore::open(file.path());
  if (!store) return state.SkipWithError(store.error().message.c_str());
  const std::string text = link_bench::chat_snapshot_text(rows, link_bench::Script::latin);
  std::string other = text;
  if (one_row_differs) {
    // One closed row's input, in the middle, made another (same length, another text).
    const std::string input = "\"input\":\"";
    std::size_t at = 0;
    for (std::size_t row = 0; row <= rows / 2; ++row) at = other.find(input, at + 1);
    if (at == std::string::npos) return state.SkipWithError("no row to change");
    other[at + input.size()] = other[at + input.size()] == 'X' ? 'Y' : 'X';
  }
  if (!view.apply_snapshot(text) || !store->save(view)) {
    return state.SkipWithError("the rows were not saved");
  }
  bool flip = false;
  for (auto _ : state) {
    flip = one_row_differs && !flip;
    const std::string& next = flip ? other : text;
    const bool done = link_bench::time_call(state, [&] {
      const auto applied = replace ? view.replace_with_snapshot(next) : view.apply_snapshot(next);
      return applied.has_value() && store->save(view).has_value();
    });
    if (!done) return state.SkipWithError("the snapshot was not applied and saved");
  }
}

void store_snapshot_idle(benchmark::State& state) { snapshot_and_save(state, false, false); }
void store_repair_same_rows(benchmark::State& state) { snapshot_and_save(state, true, false); }
void store_repair_one_row(benchmark::State& state) { snapshot_and_save(state, true, true); }

void store_load(benchmark::State& state) {
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = std::unexpected(link_store::Error{});
  if (!fill(state, file, rows_of(state), view, store)) return;
  // Loaded as an app does after a start: from a store just opened again.
  store = std::unexpected(link_store::Error{});
  store = ViewStore::open(file.path());
  if (!store) return state.SkipWithError(store.error().message.c_str());
  for (auto _ : state) {
    const auto loaded = link_bench::time_call(state, [&] { return store->load(); });
    if (!loaded) return state.SkipWithError(loaded.error().message.c_str());
  }
}

// An open of a store of n rows, as at an app's start, against the load that follows it:
// the open reads the file's header and schema, not its rows.
void store_open(benchmark::State& state) {
  const StoreFile file;
  DigestView view;
  std::expected<ViewStore, link_store::Error> store = std::unexpected(link_store::Error{});
  if (!fill(state, file, rows_of(state), view, store)) return;
  store = std::unexpected(link_store::Error{});
  for (auto _ : state) {
    const auto opened = link_bench::time_call(state, [&] { return ViewStore::open(file.path()); });
    if (!opened) return state.SkipWithError(opened.error().message.c_str());
  }
}

void view_snapshot(benchmark::State& state) {
  const std::string text = link_bench::snapshot_text(rows_of(state));
  for (auto _ : state) {
    DigestView view;
    const auto outcome = link_bench::time_call(state, [&] { return view.apply_snapshot(text); });
    if (!outcome) return state.SkipWithError(outcome.error().message.c_str());
  }
}

BENCHMARK(store_save_one_row)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(store_save_one_row_with_ids)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(store_save_after_note)->Arg(0)->Arg(10000)->UseManualTime();
BENCHMARK(store_save_idle)->Arg(10000)->UseManualTime();
BENCHMARK(store_snapshot_idle)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(store_repair_same_rows)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(store_repair_one_row)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime();
BENCHMARK(store_load)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(store_open)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(view_snapshot)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
