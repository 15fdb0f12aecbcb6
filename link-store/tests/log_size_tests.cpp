// The store's write-ahead log stays small: at most 4 MiB beside the file over thousands of
// one-row saves, and at most 4 MiB again once a save of 100,000 rows has committed, and at
// the saves after it (see the log settings in store.cpp).
#define HARNESS_MODULE "link_store::log_size_tests"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::log_size_tests {

namespace {

using test_support::delta;

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChanges;

constexpr std::uintmax_t limit = std::uintmax_t{4} << 20;

std::uintmax_t log_size(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file.string() + "-wal", error);
  return error ? 0 : size;
}

Json turn(std::uint64_t n, std::uint64_t edit) {
  Json row = test_support::closed_turn(2 * n, {2 * n + 1});
  row["input"] = "row " + std::to_string(n) + " edit " + std::to_string(edit);
  return row;
}

// Saves `count` one-row deltas (the last row rewritten each time), checking the log after
// each; the largest log seen.
std::uintmax_t one_row_saves(ViewStore& store, DigestView& view, const fs::path& file,
                             std::uint64_t& version, std::size_t count) {
  std::uintmax_t largest = 0;
  RowChanges changes;
  const std::size_t last = view.turns().size() - 1;
  for (std::size_t save = 0; save < count; ++save) {
    ++version;
    HARNESS_CHECK_OK(view.apply_delta(delta(version, last, {turn(last + 1, version)}), changes));
    HARNESS_CHECK_OK(store.save(view));
    largest = std::max(largest, log_size(file));
  }
  return largest;
}

}  // namespace

HARNESS_TEST(the_log_stays_within_4_mib_over_small_saves_and_after_a_large_one) {
  const store_test_support::ScratchFolder folder("log-size");
  const fs::path file = folder / "store.db";
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
  std::uint64_t version = 1;
  DigestView view;
  HARNESS_CHECK_OK(view.apply_delta(delta(version, 0, {turn(1, 0), turn(2, 0)})));
  HARNESS_CHECK_OK(store.save(view));

  // Each save writes a few 16 KiB pages to the log: 2,000 of them pass its checkpoint many
  // times over (and SQLite's default one, at 1000 pages, too).
  const std::uintmax_t small = one_row_saves(store, view, file, version, 2000);
  HARNESS_CHECK(small <= limit, "the log grew to " + std::to_string(small) + " bytes");

  std::vector<Json> rows;
  for (std::uint64_t n = 1; n <= 100'000; ++n) rows.push_back(turn(n, 0));
  HARNESS_CHECK_OK(view.apply_delta(delta(++version, 0, rows)));
  HARNESS_CHECK_OK(store.save(view));
  // The large save cuts the log back once committed, and the saves after it keep it so.
  const std::uintmax_t after_large = log_size(file);
  HARNESS_CHECK(after_large <= limit,
                "the large save left a log of " + std::to_string(after_large) + " bytes");
  const std::uintmax_t after = one_row_saves(store, view, file, version, 3);
  HARNESS_CHECK(after <= limit, "the log stayed at " + std::to_string(after) + " bytes");
  HARNESS_CHECK(log_size(file) <= limit);
}

}  // namespace link_store::log_size_tests

namespace {

namespace tests = link_store::log_size_tests;

constexpr std::array registry{
    &tests::the_log_stays_within_4_mib_over_small_saves_and_after_a_large_one_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
