// Unit tests of the store running out of memory: every allocation of an open, a load and a
// save, one at a time, is made to fail, whether the library asks for it (operator new) or
// SQLite does (its malloc and realloc). Each call must end done or with an error, never a
// termination; a failed save leaves the file holding the view before it and the store in
// use, and a failed open leaves the file as it was.
//
// The program's operator new is link::test_failing_new's, and SQLite's memory functions
// (sqlite3_config before SQLite starts) count through it: the n-th allocation of the calling
// thread, either kind, can be told to fail.
#define HARNESS_MODULE "link_store::out_of_memory_tests"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/failing_sqlite_memory.hpp"
#include "support/store_test_support.hpp"
#include "test_support/failing_allocations.hpp"
#include "test_support/rows.hpp"

namespace {

using test_support::delta;

}  // namespace

namespace link_store::out_of_memory_tests {

namespace {

using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChanges;
using store_test_support::view_difference;

// The view before: three closed turns and the open turn, one noted send.
// An allocation that fails makes an OutOfMemory error whose message says so.
bool is_out_of_memory(const link_store::Error& error) {
  return error.code == link_store::ErrorCode::OutOfMemory &&
         store_test_support::code_fits_message(error);
}

DigestView view_before() {
  using test_support::closed_turn;
  DigestView view;
  (void)view.apply_delta(delta(1, 0,
                               {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}),
                                test_support::open_turn("o")}));
  view.note_own_send("u-1");
  return view;
}

}  // namespace

HARNESS_TEST(every_allocation_of_a_save_may_fail_without_harm) {
  const store_test_support::ScratchFolder folder("out-of-memory");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  const DigestView before = view_before();
  // The view after: a row removed from the middle, the last changed, one more, a new send
  // and version: every kind of write.
  DigestView after = before;
  HARNESS_CHECK_OK(
      after.apply_delta(delta(2, 1,
                              {test_support::closed_turn(5, {6}), test_support::closed_turn(7, {8}),
                               test_support::open_turn("p")})));
  after.note_own_send("u-2");
  // And the view after the next delta.
  DigestView later = after;
  HARNESS_CHECK_OK(later.apply_delta(delta(3, 3, {test_support::closed_turn(9, {10})})));

  bool reached = true;
  std::size_t failures = 0;
  std::size_t failures_then_saves = 0;
  for (std::size_t n = 1; reached; ++n) {
    const std::string where = "allocation " + std::to_string(n);
    // A failed save, then a load: the file holds the view before; the same save, with
    // memory, goes through.
    HARNESS_CHECK_OK(store.save(before));
    test_support::arm_allocation_failure(n);
    const std::expected<void, link_store::Error> saved = store.save(after);
    reached = test_support::disarm_allocation_failure();
    const DigestView loaded = HARNESS_CHECK_OK(store.load());
    if (saved) {
      HARNESS_CHECK_EQ(view_difference(loaded, after), std::nullopt, where);
      continue;
    }
    ++failures;
    HARNESS_CHECK(is_out_of_memory(saved.error()), where + ": " + saved.error().message);
    HARNESS_CHECK_EQ(view_difference(loaded, before), std::nullopt, where);
    HARNESS_CHECK_OK(store.save(after));
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), after), std::nullopt, where);

    // A failed save, then the next delta's save: that one writes everything since the
    // last save that succeeded.
    HARNESS_CHECK_OK(store.save(before));
    test_support::arm_allocation_failure(n);
    const bool failed_again = !store.save(after).has_value();
    (void)test_support::disarm_allocation_failure();
    // (SQLite's caches may differ from the first time, and so its allocations.)
    if (!failed_again) continue;
    ++failures_then_saves;
    HARNESS_CHECK_OK(store.save(later));
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), later), std::nullopt,
                     where + ", then the next delta");
  }
  // How many of them a save cannot do without depends on the platform and SQLite's build
  // (14 on Linux with Debian's, 2 on Windows with the amalgamation, where SQLite makes do
  // without more of them).
  harness::out() << failures << " failed allocations made the save fail\n";
  HARNESS_CHECK(failures > 0, "no failed allocation reached the save");
  HARNESS_CHECK(failures_then_saves > 0, "no failed save was followed by the next one");
}

HARNESS_TEST(every_allocation_of_an_open_and_a_load_may_fail_without_harm) {
  const store_test_support::ScratchFolder folder("out-of-memory");
  const auto file = folder / "store.db";
  const DigestView before = view_before();
  HARNESS_CHECK_OK(HARNESS_CHECK_OK(ViewStore::open(file)).save(before));
  const auto contents = store_test_support::folder_contents(folder.path());

  bool reached = true;
  for (std::size_t n = 1; reached; ++n) {
    const std::string where = "allocation " + std::to_string(n);
    test_support::arm_allocation_failure(n);
    std::expected<ViewStore, link_store::Error> store = ViewStore::open(file);
    std::expected<DigestView, link_store::Error> loaded =
        store ? store->load() : std::unexpected(link_store::Error{});
    reached = test_support::disarm_allocation_failure();
    if (!store) {
      HARNESS_CHECK(is_out_of_memory(store.error()), where + ": " + store.error().message);
      HARNESS_CHECK(store_test_support::folder_contents(folder.path()) == contents,
                    where + ": the folder changed");
    } else if (loaded) {
      HARNESS_CHECK_EQ(view_difference(*loaded, before), std::nullopt, where);
    } else {
      HARNESS_CHECK(is_out_of_memory(loaded.error()), where + ": " + loaded.error().message);
    }
    store = std::unexpected(link_store::Error{});
    // Closed again, the file opens and loads as it was.
    const ViewStore again = HARNESS_CHECK_OK(ViewStore::open(file));
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(again.load()), before), std::nullopt, where);
  }
}

// A save as a session makes it: app values staged (set_value reads the saved value of each
// key it has not staged yet), a value read, then the save. Whatever allocation of that
// fails, the next staging, save and load work.
HARNESS_TEST(every_save_after_one_that_ran_out_of_memory_works) {
  const store_test_support::ScratchFolder folder("out-of-memory");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  const DigestView before = view_before();
  DigestView after = before;
  HARNESS_CHECK_OK(after.apply_delta(
      delta(2, 3, {test_support::closed_turn(7, {8}), test_support::open_turn("p")})));
  after.note_own_send("u-2");
  // Values longer than a short string's room, so that reading one back allocates.
  const std::string old_text(300, 'o');
  const std::string new_text(300, 'n');

  bool reached = true;
  std::size_t failures = 0;
  for (std::size_t n = 1; reached; ++n) {
    const std::string where = "allocation " + std::to_string(n);
    HARNESS_CHECK_OK(store.set_value("a", old_text));
    HARNESS_CHECK_OK(store.set_value("b", old_text));
    HARNESS_CHECK_OK(store.save(before));
    test_support::arm_allocation_failure(n);
    std::expected<void, link_store::Error> saved = store.set_value("a", new_text);
    if (saved) {
      if (auto held = store.value("b"); !held) saved = std::unexpected(std::move(held).error());
    }
    if (saved) saved = store.save(after);
    reached = test_support::disarm_allocation_failure();
    if (!saved) {
      ++failures;
      HARNESS_CHECK(is_out_of_memory(saved.error()), where + ": " + saved.error().message);
      const std::expected<void, link_store::Error> again = [&] {
        if (auto staged = store.set_value("a", new_text); !staged) return staged;
        return store.save(after);
      }();
      HARNESS_CHECK(again.has_value(),
                    where + ", the save after: " + (again ? std::string() : again.error().message));
    }
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), after), std::nullopt, where);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("a")), std::optional<std::string>(new_text),
                     where);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("b")), std::optional<std::string>(old_text),
                     where);
  }
  harness::out() << failures << " failed allocations made the staging or the save fail\n";
  HARNESS_CHECK(failures > 0, "no failed allocation reached the save");
}

}  // namespace link_store::out_of_memory_tests

namespace {

namespace tests = link_store::out_of_memory_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::every_allocation_of_a_save_may_fail_without_harm_test,
    &tests::every_allocation_of_an_open_and_a_load_may_fail_without_harm_test,
    &tests::every_save_after_one_that_ran_out_of_memory_works_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) {
  if (!store_test_support::count_sqlite_allocations()) return 101;
  return harness::test_main(argc, argv, registry);
}
