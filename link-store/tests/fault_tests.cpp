// The store under injected file faults (support/fault_vfs.hpp). Each scenario is one
// operation on a store that holds the view `before`: its creation, an open, a load, a close,
// or a save of the view `after` of each kind. For every n until the operation no longer
// reaches an n-th operation of the kind:
//   * the n-th write (as an I/O error and as a full disk), sync, truncate or delete fails:
//     the same store then keeps working (the operation again succeeds, and loads exactly),
//     and a store closed right after the fault opens and loads, with the default file layer,
//     as the last save that reported success or the one in flight;
//   * the power is cut at the n-th I/O, and the unsynced writes are kept, dropped or torn:
//     the store opens and loads likewise, never damaged, never a mix of the two.
// LINK_FAULT_TEST_SCALE (default 1) multiplies the rows of the views, and with it the
// number of faults; the figures are printed at the end of each test. Linux only (a store's
// files are copied while it is open); on Windows the tests are ignored.
#define HARNESS_MODULE "link_store::fault_tests"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "open_with_vfs.hpp"
#include "support/fault_vfs.hpp"
#include "support/power_cut_probe.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::fault_tests {

namespace {

using test_support::delta;

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChanges;
using store_test_support::FaultVfs;
using store_test_support::ScratchFolder;
using store_test_support::view_difference;

#ifndef _WIN32
std::size_t scale() {
  const char* text = std::getenv("LINK_FAULT_TEST_SCALE");
  if (text == nullptr || *text == '\0') return 1;
  return std::max<std::size_t>(1, std::strtoull(text, nullptr, 10));
}

Json long_turn(std::uint64_t n, char fill) {
  Json turn = test_support::closed_turn(2 * n, {2 * n + 1});
  turn["input"] = std::string(300, fill);
  return turn;
}

// A view of `count` long closed turns at `version`, with the sends u-1 and u-2 noted.
DigestView long_view(std::size_t count, std::uint64_t version, char fill) {
  std::vector<Json> turns;
  for (std::uint64_t n = 1; n <= count; ++n) turns.push_back(long_turn(n, fill));
  DigestView view;
  (void)view.apply_delta(delta(version, 0, turns));
  view.note_own_send("u-1");
  view.note_own_send("u-2");
  return view;
}

// Save: a save of a view that came from `before` by applies; Replace: of another view.
enum class Operation { Create, Open, Load, Close, Save, Replace };

struct Scenario {
  std::string_view name;
  Operation operation;
  DigestView before, after;
  RowChanges changes;  // what the apply that made `after` reported
};

std::vector<Scenario> scenarios() {
  const std::size_t rows = 40 * scale();
  const DigestView base = long_view(rows, 3, 'a');
  std::vector<Scenario> all;
  all.push_back({"creating a store", Operation::Create, DigestView(), DigestView(), {}});
  all.push_back({"opening a store with a log to recover", Operation::Open, base, base, {}});
  all.push_back({"loading", Operation::Load, base, base, {}});
  {
    Scenario one{"a one-row delta save", Operation::Save, base, base, {}};
    (void)one.after.apply_delta(delta(4, rows - 1, {long_turn(rows, 'b')}), one.changes);
    all.push_back(std::move(one));
  }
  {
    // A merge that overwrites every fifth row and appends three.
    Scenario merge{"a merge save with several changes", Operation::Save, base, base, {}};
    std::vector<Json> turns;
    for (std::uint64_t n = 1; n <= rows + 3; ++n) {
      if (n % 5 == 0 || n > rows) turns.push_back(long_turn(n, 'c'));
    }
    (void)merge.after.apply_snapshot(Json::object({{"turns", turns}}).dump(), merge.changes);
    all.push_back(std::move(merge));
  }
  all.push_back(
      {"a whole replace", Operation::Replace, base, long_view(rows + rows / 2, 9, 'd'), {}});
  {
    Scenario sends{"a save of sends noted and forgotten", Operation::Save, base, base, {}};
    sends.after.note_own_send("u-3");
    (void)sends.after.forget_own_send("u-1");
    all.push_back(std::move(sends));
  }
  {
    // The close copies the log into the file: its checkpoint under faults.
    Scenario close{"closing after a save", Operation::Close, base, base, {}};
    (void)close.after.apply_delta(delta(4, rows - 1, {long_turn(rows, 'e')}), close.changes);
    close.before = close.after;
    all.push_back(std::move(close));
  }
  return all;
}

// Folders to run a scenario in, each starting from a copy of one made once: a store holding
// `before`, copied while open (its log still beside it).
class Bench {
 public:
  explicit Bench(const Scenario& scenario) : scenario_(scenario), template_("fault-template") {
    if (scenario.operation == Operation::Create) return;
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(template_ / "store.db"));
    HARNESS_CHECK_OK(store.save(scenario.before));
    fs::create_directory(template_ / "copy");
    for (const char* name : {"store.db", "store.db-wal"}) {
      if (fs::exists(template_ / name)) fs::copy_file(template_ / name, template_ / "copy" / name);
    }
  }

  // A fresh folder holding the copy; the store's file in it.
  fs::path fresh(const ScratchFolder& folder) const {
    if (scenario_.operation != Operation::Create) {
      fs::copy(template_ / "copy", folder.path());
    }
    return folder / "store.db";
  }

 private:
  const Scenario& scenario_;
  ScratchFolder template_;
};

// What came of one fault.
struct Outcome {
  bool fired = false;
  bool reported_success = false;
};

// Runs the scenario's operation on `store` (opened through the fault layer, or, for
// Create and Open, absent: the operation opens it).
Outcome run_operation(const Scenario& scenario, const fs::path& file, FaultVfs& vfs,
                      std::optional<ViewStore>& store) {
  Outcome outcome;
  switch (scenario.operation) {
    case Operation::Create:
    case Operation::Open: {
      std::expected<ViewStore, Error> opened = detail::open_with_vfs(file, vfs.name());
      outcome.reported_success = opened.has_value();
      if (opened) store.emplace(std::move(*opened));
      break;
    }
    case Operation::Load: outcome.reported_success = store->load().has_value(); break;
    case Operation::Close:
      store.reset();
      outcome.reported_success = true;
      break;
    case Operation::Save: outcome.reported_success = store->save(scenario.after).has_value(); break;
    case Operation::Replace:
      outcome.reported_success = store->save(scenario.after).has_value();
      break;
  }
  outcome.fired = vfs.fired();
  return outcome;
}

// Opens the scenario's store through the fault layer, unarmed, as the operation finds it.
std::optional<ViewStore> open_for(const Scenario& scenario, const fs::path& file, FaultVfs& vfs) {
  std::optional<ViewStore> store;
  if (scenario.operation == Operation::Create || scenario.operation == Operation::Open) {
    return store;
  }
  store.emplace(HARNESS_CHECK_OK(detail::open_with_vfs(file, vfs.name())));
  if (scenario.operation == Operation::Close) {
    HARNESS_CHECK_OK(store->save(scenario.after));
  }
  return store;
}

// The store at `file`, opened and loaded with the default file layer, must be `after`, or,
// when `before_allowed`, `before`; returns whether it was `after`. Nothing but the store
// stands in its folder once it is closed.
bool check_found(const Scenario& scenario, const fs::path& file, bool before_allowed,
                 const std::string& what) {
  bool is_after = false;
  {
    const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    const DigestView loaded = HARNESS_CHECK_OK(store.load());
    is_after = !view_difference(loaded, scenario.after).has_value();
    const bool is_before = !view_difference(loaded, scenario.before).has_value();
    HARNESS_CHECK(is_after || (before_allowed && is_before),
                  std::string(scenario.name) + ", " + what + ": the store holds " +
                      (is_before ? "the view before the operation, which reported success"
                                 : "neither the view before nor the one after"));
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path())) {
    HARNESS_CHECK(entry.path().filename() == "store.db",
                  std::string(scenario.name) + ", " + what + ": " +
                      entry.path().filename().string() + " left beside the store");
  }
  return is_after;
}

struct Fault {
  std::string_view name;
  FaultVfs::Kind kind;
  int code;
};

constexpr Fault failures[] = {
    {"write (I/O error)", FaultVfs::Kind::Write, SQLITE_IOERR_WRITE},
    {"write (disk full)", FaultVfs::Kind::Write, SQLITE_FULL},
    {"sync", FaultVfs::Kind::Sync, SQLITE_IOERR_FSYNC},
    {"truncate", FaultVfs::Kind::Truncate, SQLITE_IOERR_TRUNCATE},
    {"delete", FaultVfs::Kind::Delete, SQLITE_IOERR_DELETE},
};

// Figures for one kind of fault.
struct Tally {
  std::size_t injected = 0, reported_success = 0, found_before = 0, found_after = 0;
};

void print(std::string_view kind, const Tally& tally) {
  std::printf("  %-22.*s %5zu injected: %5zu reported success; found %5zu before, %5zu after\n",
              static_cast<int>(kind.size()), kind.data(), tally.injected, tally.reported_success,
              tally.found_before, tally.found_after);
}

#endif

}  // namespace

HARNESS_TEST(stale_temporary_files_of_an_interrupted_creation_go_at_the_next_open) {
  const ScratchFolder folder("stale");
  const fs::path file = folder / "store.db";
  HARNESS_CHECK_OK(ViewStore::open(file));
  const auto write = [&](std::string_view name) {
    std::ofstream(folder / name, std::ios::binary) << "left by a creation";
  };
  const std::string_view stale[] = {"store.db.new-0x0123ABCD", "store.db.new-0x0123ABCD-journal",
                                    "store.db.new-0x89ABCDEF-wal"};
  const std::string_view kept[] = {
#ifndef _WIN32
      // Windows's file names ignore case: there this one is the stale file above.
      "store.db.new-0x0123abcd",
#endif
      "store.db.new-0x0123ABC",   "other.db.new-0x0123ABCD", "store.db.new-0x0123ABCD-x",
      "store.db.new-0x0123ABCDE", "xstore.db.new-0x0123ABCD"};
  for (const std::string_view name : stale) write(name);
  for (const std::string_view name : kept) write(name);
  // A creation under way in another connection: locked, so it stays.
  const fs::path busy = folder / "store.db.new-0x00000001";
  sqlite3* creating = nullptr;
  HARNESS_CHECK_EQ(sqlite3_open(busy.string().c_str(), &creating), SQLITE_OK);
  HARNESS_CHECK_EQ(sqlite3_exec(creating,
                                "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL;"
                                " CREATE TABLE t(x);",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
  {
    const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    for (const std::string_view name : stale) {
      HARNESS_CHECK(!fs::exists(folder / name), std::string(name) + " is still there");
    }
    for (const std::string_view name : kept) {
      HARNESS_CHECK(fs::exists(folder / name), std::string(name) + " was removed");
    }
    HARNESS_CHECK(fs::exists(busy), "the creation under way lost its file");
    HARNESS_CHECK(fs::exists(busy.string() + "-wal"), "the creation under way lost its log");
  }
  sqlite3_close(creating);
  // Once its creator is gone, it is stale too.
  HARNESS_CHECK_OK(ViewStore::open(file));
  HARNESS_CHECK(!fs::exists(busy), "the abandoned creation is still there");
}

#ifdef _WIN32
HARNESS_TEST(a_failed_file_operation_leaves_a_working_store_holding_one_of_two_views,
             harness::TestOptions{.ignored = true, .ignore_message = "Linux only"}) {}
HARNESS_TEST(a_power_cut_leaves_the_last_saved_view_or_the_one_in_flight,
             harness::TestOptions{.ignored = true, .ignore_message = "Linux only"}) {}
HARNESS_TEST(a_save_that_reported_success_survives_a_power_cut,
             harness::TestOptions{.ignored = true, .ignore_message = "Linux only"}) {}
#else
// The twin of durability_tests.cpp, whose store does not sync its commits and loses this save.
HARNESS_TEST(a_save_that_reported_success_survives_a_power_cut) {
  const ScratchFolder folder("durable");
  FaultVfs vfs("link-store-fault-durable");
  const std::uint64_t version =
      HARNESS_CHECK_OK(store_test_support::version_after_power_cut(folder.path(), vfs));
  HARNESS_CHECK_EQ(version, 2U);
}

HARNESS_TEST(a_failed_file_operation_leaves_a_working_store_holding_one_of_two_views) {
  FaultVfs vfs("link-store-fault-failures");
  std::array<Tally, std::size(failures)> tallies{};
  for (const Scenario& scenario : scenarios()) {
    const Bench bench(scenario);
    for (std::size_t f = 0; f < std::size(failures); ++f) {
      const Fault& fault = failures[f];
      for (std::uint64_t n = 1;; ++n) {
        const std::string what = std::string(fault.name) + " " + std::to_string(n);
        // Closed right after the fault: the last success, or the operation in flight.
        {
          const ScratchFolder folder("fault");
          const fs::path file = bench.fresh(folder);
          std::optional<ViewStore> store = open_for(scenario, file, vfs);
          vfs.fail_nth(fault.kind, n, fault.code);
          const Outcome outcome = run_operation(scenario, file, vfs, store);
          vfs.disarm();
          if (!outcome.fired) {
            HARNESS_CHECK(outcome.reported_success, std::string(scenario.name) + ": failed");
            break;
          }
          store.reset();
          if (scenario.operation == Operation::Create && !outcome.reported_success) {
            // A creation that reported failure leaves nothing behind: no journal, no log,
            // no temporary store.
            HARNESS_CHECK(fs::is_empty(folder.path()),
                          std::string(scenario.name) + ", " + what + ": files left behind");
          }
          Tally& tally = tallies[f];
          ++tally.injected;
          if (outcome.reported_success) ++tally.reported_success;
          const bool is_after = check_found(scenario, file, !outcome.reported_success, what);
          ++(is_after ? tally.found_after : tally.found_before);
        }
        // Kept open: the same store does the operation again, and it holds exactly `after`.
        {
          const ScratchFolder folder("fault");
          const fs::path file = bench.fresh(folder);
          std::optional<ViewStore> store = open_for(scenario, file, vfs);
          vfs.fail_nth(fault.kind, n, fault.code);
          const Outcome outcome = run_operation(scenario, file, vfs, store);
          vfs.disarm();
          if (!outcome.reported_success) {
            const Outcome again = run_operation(scenario, file, vfs, store);
            HARNESS_CHECK(again.reported_success,
                          std::string(scenario.name) + ", " + what + ": failed again");
          }
          if (store) {
            const DigestView loaded = HARNESS_CHECK_OK(store->load());
            HARNESS_CHECK_EQ(view_difference(loaded, scenario.after), std::nullopt,
                             std::string(scenario.name) + ", " + what + ", kept open");
          }
          store.reset();
          check_found(scenario, file, false, what + ", kept open");
        }
      }
    }
  }
  std::printf("failed file operations, over every scenario:\n");
  for (std::size_t f = 0; f < std::size(failures); ++f) print(failures[f].name, tallies[f]);
}

HARNESS_TEST(a_power_cut_leaves_the_last_saved_view_or_the_one_in_flight) {
  FaultVfs vfs("link-store-fault-power");
  constexpr std::array modes{
      std::pair{"unsynced kept", FaultVfs::Unsynced::Keep},
      std::pair{"unsynced dropped", FaultVfs::Unsynced::Drop},
      std::pair{"unsynced torn", FaultVfs::Unsynced::Tear},
  };
  std::array<Tally, modes.size()> tallies{};
  std::uint64_t sectors_put_back = 0;
  for (const Scenario& scenario : scenarios()) {
    const Bench bench(scenario);
    for (std::size_t m = 0; m < modes.size(); ++m) {
      for (std::uint64_t n = 1;; ++n) {
        const ScratchFolder folder("power");
        const fs::path file = bench.fresh(folder);
        std::optional<ViewStore> store = open_for(scenario, file, vfs);
        vfs.cut_power_at(n);
        const Outcome outcome = run_operation(scenario, file, vfs, store);
        if (!outcome.fired) {
          vfs.disarm();
          HARNESS_CHECK(outcome.reported_success, std::string(scenario.name) + ": failed");
          break;
        }
        store.reset();
        sectors_put_back += vfs.settle_power_cut(modes[m].second, n * 7919 + m);
        Tally& tally = tallies[m];
        ++tally.injected;
        if (outcome.reported_success) ++tally.reported_success;
        const bool is_after =
            check_found(scenario, file, !outcome.reported_success,
                        std::string(modes[m].first) + ", power cut at I/O " + std::to_string(n));
        ++(is_after ? tally.found_after : tally.found_before);
      }
    }
  }
  std::printf("power cuts, over every scenario (%llu sectors put back):\n",
              static_cast<unsigned long long>(sectors_put_back));
  for (std::size_t m = 0; m < modes.size(); ++m) print(modes[m].first, tallies[m]);
}
#endif

}  // namespace link_store::fault_tests

namespace {

namespace tests = link_store::fault_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_failed_file_operation_leaves_a_working_store_holding_one_of_two_views_test,
    &tests::a_power_cut_leaves_the_last_saved_view_or_the_one_in_flight_test,
    &tests::a_save_that_reported_success_survives_a_power_cut_test,
    &tests::stale_temporary_files_of_an_interrupted_creation_go_at_the_next_open_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
