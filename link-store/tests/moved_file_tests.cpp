// Unit tests of a store whose file is moved, deleted or replaced (another file renamed over
// its path, as a backup restored) while the store has it open. The save after that, and
// every later one, is "store file moved" and writes nothing; nothing is written into what is
// at the path now, and no write-ahead log is left beside the path, where the next open of a
// file found or made there would take it for its own. What was saved before the file moved
// stays in the file, wherever it went.
//
// Windows does not let a file that is open without shared delete access (as SQLite opens
// it) be renamed or deleted: there each change is refused and the store goes on saving,
// which the test checks instead.
#define HARNESS_MODULE "link_store::moved_file_tests"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

namespace link_store::moved_file_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using store_test_support::folder_contents;
using store_test_support::ScratchFolder;
using store_test_support::view_difference;

// A view of `turns` closed turns, from the sequence number `first` on, with long texts.
DigestView view_of(std::uint64_t version, std::uint64_t first, std::uint64_t turns) {
  std::vector<Json> rows;
  for (std::uint64_t n = 0; n < turns; ++n) {
    rows.push_back(test_support::closed_turn(first + 2 * n, {first + 2 * n + 1}));
    rows.back()["input"] = std::string(300, static_cast<char>('a' + n % 26));
  }
  DigestView view;
  (void)view.apply_delta(Json::object({{"version", version}, {"from", 0}, {"turns", rows}}).dump());
  return view;
}

std::string contents(const fs::path& file) {
  std::string bytes(static_cast<std::size_t>(fs::file_size(file)), '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

enum class Change { Replaced, Moved, Deleted };

struct Case {
  std::string_view name;
  Change change;
  bool saves_after = true;  // false: the store is closed right after the change
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : folder_contents(folder)) names.push_back(name);
  return names;
}

}  // namespace

HARNESS_TEST(a_store_whose_file_is_moved_replaced_or_deleted_saves_nothing_more) {
  const Case cases[] = {
      {"replaced by another store", Change::Replaced},
      {"moved to another name", Change::Moved},
      {"deleted", Change::Deleted},
      {"replaced, then closed", Change::Replaced, false},
      {"moved, then closed", Change::Moved, false},
      {"deleted, then closed", Change::Deleted, false},
  };
  const DigestView backup_view = view_of(9, 1001, 3);
  const DigestView saved = view_of(2, 1, 20);
  for (const Case& c : cases) {
    const std::string name(c.name);
    const ScratchFolder folder("moved");
    const fs::path file = folder / "store.db";
    const fs::path other = folder / "other.db";
    if (c.change == Change::Replaced) {
      HARNESS_CHECK_OK(HARNESS_CHECK_OK(ViewStore::open(other)).save(backup_view));
    }
    const std::string backup = c.change == Change::Replaced ? contents(other) : std::string();
    {
      ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
      // Two saves: the second stays in the write-ahead log beside the path.
      HARNESS_CHECK_OK(store.save(view_of(1, 1, 10)));
      HARNESS_CHECK_OK(store.save(saved));
      HARNESS_CHECK(fs::file_size(fs::path(file) += "-wal") > 0, name);

      std::error_code refused;
      switch (c.change) {
        case Change::Replaced: fs::rename(other, file, refused); break;
        case Change::Moved: fs::rename(file, other, refused); break;
        case Change::Deleted: fs::remove(file, refused); break;
      }
      if (refused) {
        harness::out() << name << ": skipped, the platform refuses it (" << refused.message()
                       << "); the store goes on saving\n";
        HARNESS_CHECK_OK(store.save(view_of(3, 1, 21)));
        HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), view_of(3, 1, 21)),
                         std::nullopt, name);
        continue;
      }
      if (c.saves_after) {
        for (std::uint64_t n = 0; n < 3; ++n) {
          HARNESS_CHECK_OK(store.set_value("counter", std::to_string(n)));
          const std::expected<void, Error> later = store.save(view_of(3 + n, 1, 21 + n));
          HARNESS_CHECK(!later.has_value(), name + ": a save after the change succeeded");
          HARNESS_CHECK_EQ(later.error().code, ErrorCode::Moved, name);
          HARNESS_CHECK_EQ(to_string(later.error().code), std::string_view("Moved"), name);
          HARNESS_CHECK(later.error().message.starts_with("store file moved: "),
                        later.error().message);
          HARNESS_CHECK(store_test_support::code_fits_message(later.error()), name);
        }
        // Even a save with nothing to write says so.
        HARNESS_CHECK_EQ(store.save(saved).error().code, ErrorCode::Moved, name);
        // No log is left beside the path while the store is still open, either.
        HARNESS_CHECK(!fs::exists(fs::path(file) += "-wal"), name + ": a log beside the path");
      }
    }

    // Closed: nothing was written to the path, and nothing is left beside it.
    switch (c.change) {
      case Change::Replaced: {
        const std::vector<std::pair<std::string, std::string>> expected{{"store.db", backup}};
        HARNESS_CHECK(folder_contents(folder.path()) == expected, name + ": the folder changed");
        const ViewStore restored = HARNESS_CHECK_OK(ViewStore::open(file));
        HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(restored.load()), backup_view),
                         std::nullopt, name);
        break;
      }
      case Change::Moved: {
        HARNESS_CHECK(names_in(folder.path()) == std::vector<std::string>{"other.db"}, name);
        // The moved file holds every save made before it moved, without a log of its own.
        const ViewStore moved = HARNESS_CHECK_OK(ViewStore::open(other));
        HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(moved.load()), saved), std::nullopt,
                         name);
        break;
      }
      case Change::Deleted: HARNESS_CHECK(names_in(folder.path()).empty(), name); break;
    }
    if (c.change != Change::Replaced) {
      // A store made at the path afterwards starts empty.
      const ViewStore fresh = HARNESS_CHECK_OK(ViewStore::open(file));
      HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(fresh.load()), DigestView()), std::nullopt,
                       name);
    }
  }
}

}  // namespace link_store::moved_file_tests

namespace {

namespace tests = link_store::moved_file_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_store_whose_file_is_moved_replaced_or_deleted_saves_nothing_more_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
