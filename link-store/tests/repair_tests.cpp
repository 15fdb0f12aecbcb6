// A save after a repair (a snapshot that replaces the rows) writes the rows that changed
// only: none when the snapshot brings the rows held, a few when it changes a few, counted in
// the writes the store's file layer sees.
#define HARNESS_MODULE "link_store::repair_tests"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "open_with_vfs.hpp"
#include "support/fault_vfs.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::repair_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using Kind = store_test_support::FaultVfs::Kind;
using test_support::closed_turn;
using test_support::open_turn;
using test_support::snapshot;

// Enough rows that a save of one row which splits its page (a few pages written) is still a
// small part of a save of all of them.
constexpr std::size_t row_count = 20000;

// row_count closed turns (the one at `changed` with an extra entry, when below row_count) and
// the open turn.
std::vector<Json> rows(std::size_t changed = row_count) {
  std::vector<Json> made;
  for (std::size_t i = 0; i < row_count; ++i) {
    const auto n = static_cast<link_client::digest::Seq>(10 * i + 1);
    made.push_back(i == changed ? closed_turn(n, {n + 1, n + 2}) : closed_turn(n, {n + 1}));
  }
  made.push_back(open_turn("a"));
  return made;
}

}  // namespace

HARNESS_TEST(a_save_after_a_replace_writes_only_the_rows_that_changed) {
  const store_test_support::ScratchFolder folder("repair");
  const fs::path file = folder / "view.db";
  store_test_support::FaultVfs vfs("repair-writes");
  ViewStore store = HARNESS_CHECK_OK(detail::open_with_vfs(file, vfs.name()));
  DigestView view;
  HARNESS_CHECK_OK(view.apply_snapshot(snapshot(rows())));
  HARNESS_CHECK_OK(store.save(view));
  const std::uint64_t first_save = vfs.count(Kind::Write);

  vfs.disarm();
  HARNESS_CHECK_OK(view.replace_with_snapshot(snapshot(rows())));
  HARNESS_CHECK_OK(store.save(view));
  HARNESS_CHECK_EQ(vfs.count(Kind::Write), std::uint64_t{0}, "the same rows: nothing written");
  HARNESS_CHECK_EQ(vfs.count(Kind::Sync), std::uint64_t{0}, "the same rows: no commit");

  vfs.disarm();
  HARNESS_CHECK_OK(view.replace_with_snapshot(snapshot(rows(row_count / 2))));
  HARNESS_CHECK_OK(store.save(view));
  const std::uint64_t one_row = vfs.count(Kind::Write);
  HARNESS_CHECK(one_row > 0 && one_row * 20 < first_save,
                "one row changed: " + std::to_string(one_row) + " writes, against " +
                    std::to_string(first_save) + " for all the rows");

  // What the file holds is the view's.
  const DigestView loaded = HARNESS_CHECK_OK(store.load());
  HARNESS_CHECK_EQ(loaded.turns().size(), view.turns().size(), "the rows loaded");
  for (std::size_t i = 0; i < view.turns().size() && i < loaded.turns().size(); ++i) {
    HARNESS_CHECK(loaded.turns()[i].text() == view.turns()[i].text(), "row " + std::to_string(i));
  }
}

}  // namespace link_store::repair_tests

namespace {

namespace tests = link_store::repair_tests;

constexpr std::array registry{
    &tests::a_save_after_a_replace_writes_only_the_rows_that_changed_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
