// Unit tests of ViewStore on good files: what is loaded is what was saved, change by change
// or whole; change lists that do not fit are refused without a write; an idle save writes
// nothing.
#define HARNESS_MODULE "link_store::store_tests"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::store_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using Kind = RowChange::Kind;
using store_test_support::ScratchFolder;
using store_test_support::view_difference;

std::string delta(std::uint64_t version, std::size_t from, const std::vector<Json>& rows) {
  return Json::object({{"version", version}, {"from", from}, {"turns", rows}}).dump();
}

std::string snapshot(const std::vector<Json>& rows) {
  return Json::object({{"turns", rows}}).dump();
}

// The error of a save, or "" for success, for a check that names the step.
std::string error_of(const std::expected<void, link_store::Error>& result) {
  return result ? std::string() : result.error().message;
}

std::string contents(const fs::path& file) {
  std::error_code error;
  std::string bytes(static_cast<std::size_t>(fs::file_size(file, error)), '\0');
  if (error) return "(absent)";
  std::ifstream in(file, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The bytes of the store's file and of the write-ahead log beside it.
std::pair<std::string, std::string> files_of(const fs::path& file) {
  fs::path log = file;
  log += "-wal";
  return {contents(file), contents(log)};
}

// A view of closed turns 1, 3, 5 and the open turn, at version 4, with two noted sends.
DigestView four_rows() {
  using test_support::closed_turn;
  DigestView view;
  (void)view.apply_delta(delta(4, 0,
                               {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}),
                                test_support::open_turn("o")}));
  view.note_own_send("u-1");
  view.note_own_send("u-2");
  return view;
}

}  // namespace

HARNESS_TEST(saved_views_load_as_they_were_in_memory_change_by_change_or_whole) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const ScratchFolder folder("round-trip");
    ViewStore by_changes = HARNESS_CHECK_OK(ViewStore::open(folder / "changes.db"));
    ViewStore whole = HARNESS_CHECK_OK(ViewStore::open(folder / "whole.db"));
    store_test_support::DocumentStream stream(seed);
    DigestView view;
    RowChanges changes;
    for (int step = 1; step <= 60; ++step) {
      const store_test_support::Step next = stream.next(view.turns().size());
      next.apply(view, changes);
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      HARNESS_CHECK_EQ(error_of(by_changes.save(view, changes)), "", where);
      HARNESS_CHECK_EQ(error_of(whole.save_all(view)), "", where);
      const DigestView loaded = HARNESS_CHECK_OK(by_changes.load());
      HARNESS_CHECK_EQ(view_difference(loaded, view), std::nullopt, where + ", by changes");
      const DigestView loaded_whole = HARNESS_CHECK_OK(whole.load());
      HARNESS_CHECK_EQ(view_difference(loaded_whole, view), std::nullopt, where + ", whole");
    }
    // Closed and opened again, the file still holds the last view, and saving goes on.
    by_changes = HARNESS_CHECK_OK(ViewStore::open(folder / "other.db"));
    ViewStore reopened = HARNESS_CHECK_OK(ViewStore::open(folder / "changes.db"));
    DigestView resumed = HARNESS_CHECK_OK(reopened.load());
    HARNESS_CHECK_EQ(view_difference(resumed, view), std::nullopt, "reopened");
    for (int step = 1; step <= 10; ++step) {
      stream.next(resumed.turns().size()).apply(resumed, changes);
      HARNESS_CHECK_OK(reopened.save(resumed, changes));
    }
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(reopened.load()), resumed), std::nullopt,
                     "resumed");
  }
}

HARNESS_TEST(a_new_store_is_empty_and_keeps_every_version_and_send_byte) {
  const ScratchFolder folder("new");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "new.db"));
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), DigestView()), std::nullopt);
  // Nothing but the store and its log stands in the folder.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    HARNESS_CHECK(name == "new.db" || name == "new.db-wal", name);
  }

  DigestView view;
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  HARNESS_CHECK_OK(view.apply_delta(delta(top, 0, {test_support::closed_turn(top, {})})));
  view.note_own_send(std::string_view("\0\xff\xc3 id", 6));
  view.note_own_send("");
  RowChanges changes{{Kind::Inserted, 0, 1}};
  HARNESS_CHECK_OK(store.save(view, changes));
  store = HARNESS_CHECK_OK(ViewStore::open(folder / "other.db"));
  const ViewStore again = HARNESS_CHECK_OK(ViewStore::open(folder / "new.db"));
  const DigestView loaded = HARNESS_CHECK_OK(again.load());
  HARNESS_CHECK_EQ(view_difference(loaded, view), std::nullopt);
  HARNESS_CHECK_EQ(loaded.version(), top);
}

HARNESS_TEST(change_lists_that_do_not_fit_are_refused_without_a_write) {
  const ScratchFolder folder("misfit");
  const fs::path file = folder / "store.db";
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
  const DigestView saved = four_rows();
  HARNESS_CHECK_OK(store.save_all(saved));
  // The view after the open turn closed and a new one opened: 5 rows, version 5.
  DigestView view = saved;
  RowChanges fitting;
  HARNESS_CHECK_OK(view.apply_delta(
      delta(5, 3, {test_support::closed_turn(7, {8}), test_support::open_turn("p")}), fitting));
  HARNESS_CHECK(fitting == (RowChanges{{Kind::Changed, 3, 1}, {Kind::Inserted, 4, 1}}));

  struct Case {
    std::string_view name;
    RowChanges changes;
    std::string_view error;
  };
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"none, for a view with one row more",
       {},
       "the changes leave 4 of the 4 saved rows, the view holds 5"},
      {"a change past the saved rows",
       {{Kind::Changed, 4, 1}, {Kind::Inserted, 4, 1}},
       "change 0 (index 4, count 1) changes rows that do not exist"},
      {"an insertion past the end",
       {{Kind::Inserted, 5, 1}},
       "change 0 (index 5, count 1) inserts outside the rows"},
      {"a removal past the end",
       {{Kind::Removed, 3, 2}},
       "change 0 (index 3, count 2) removes past the last of 4 rows"},
      {"a count that wraps around",
       {{Kind::Removed, 2, huge}},
       "change 0 (index 2, count 18446744073709551615) removes past the last of 4 rows"},
      {"an empty change",
       {{Kind::Changed, 3, 0}, {Kind::Inserted, 4, 1}},
       "change 0 (index 3, count 0) is empty"},
      {"a Reset of another size",
       {{Kind::Reset, 0, 4}},
       "change 0 (index 0, count 4): a Reset must hold the view's 5 rows"},
      {"a change before one already settled",
       {{Kind::Inserted, 4, 1}, {Kind::Changed, 3, 1}},
       "change 1 (index 3, count 1) moves rows an earlier change settled"},
  };
  const auto before = files_of(file);
  for (const Case& c : cases) {
    std::expected<void, link_store::Error> refused = store.save(view, c.changes);
    HARNESS_CHECK(!refused.has_value(), std::string(c.name));
    HARNESS_CHECK_EQ(refused.error().message,
                     "changes do not fit the store: " + std::string(c.error), c.name);
    HARNESS_CHECK(files_of(file) == before, std::string(c.name) + ": the file changed");
  }
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), saved), std::nullopt);
  // The store is still in use: the list that fits is saved.
  HARNESS_CHECK_OK(store.save(view, fitting));
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), view), std::nullopt);
}

HARNESS_TEST(an_idle_save_writes_nothing_and_a_real_one_writes) {
  const ScratchFolder folder("idle");
  const fs::path file = folder / "store.db";
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
  DigestView view = four_rows();
  HARNESS_CHECK_OK(store.save_all(view));
  const auto before = files_of(file);
  const auto modified = fs::last_write_time(file);

  // An idle resync, a gap and an empty list: none of them changes the view or the file.
  RowChanges changes;
  std::vector<Json> rows;
  for (const auto& row : view.turns()) rows.push_back(row.json());
  HARNESS_CHECK_OK(view.apply_snapshot(snapshot(rows), changes));
  HARNESS_CHECK(changes.empty());
  HARNESS_CHECK_OK(store.save(view, changes));
  HARNESS_CHECK_OK(view.apply_delta(delta(9, 7, {}), changes));
  HARNESS_CHECK_OK(store.save(view, changes));
  view.note_own_send("u-1");  // already noted
  HARNESS_CHECK_OK(store.save(view, {}));
  HARNESS_CHECK(files_of(file) == before, "an idle save wrote");
  HARNESS_CHECK(fs::last_write_time(file) == modified);

  // A version alone, and a send alone, are written.
  HARNESS_CHECK_OK(view.apply_delta(delta(5, 4, {}), changes));
  HARNESS_CHECK(changes.empty());
  HARNESS_CHECK_OK(store.save(view, changes));
  const auto after_version = files_of(file);
  HARNESS_CHECK(after_version != before, "the new version was not written");
  view.note_own_send("u-3");
  HARNESS_CHECK_OK(store.save(view, {}));
  HARNESS_CHECK(files_of(file) != after_version, "the new send was not written");
  const ViewStore moved = std::move(store);
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(moved.load()), view), std::nullopt);
}

HARNESS_TEST(a_moved_from_store_answers_with_an_error) {
  const ScratchFolder folder("moved");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  const ViewStore taken = std::move(store);
  const link_store::Error error{link_store::ErrorCode::Failed,
                                "store error: the store was moved from"};
  HARNESS_CHECK_EQ(store.load().error(), error);  // NOLINT(bugprone-use-after-move)
  HARNESS_CHECK_EQ(store.save(DigestView(), {}).error(), error);
  HARNESS_CHECK_EQ(store.save_all(DigestView()).error(), error);
  HARNESS_CHECK_OK(taken.load());
}

}  // namespace link_store::store_tests

namespace {

namespace tests = link_store::store_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_moved_from_store_answers_with_an_error_test,
    &tests::a_new_store_is_empty_and_keeps_every_version_and_send_byte_test,
    &tests::an_idle_save_writes_nothing_and_a_real_one_writes_test,
    &tests::change_lists_that_do_not_fit_are_refused_without_a_write_test,
    &tests::saved_views_load_as_they_were_in_memory_change_by_change_or_whole_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
