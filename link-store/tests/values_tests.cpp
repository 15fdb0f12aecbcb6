// Unit tests of the app's values kept with the view (set_value, value), of the first change
// list a load gives, and of a store of the first schema brought up to date.
#define HARNESS_MODULE "link_store::values_tests"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::values_tests {

namespace {

using test_support::delta;

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using store_test_support::ScratchFolder;
using store_test_support::view_difference;

// Runs SQL text made of constants on `file` with a plain SQLite connection; on success, the
// first column of the last row any statement gave, as text.
std::optional<std::string> run_sql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string last;
  int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc == SQLITE_OK) {
    // sqlite3_exec takes a plain C function pointer, so the lambda captures nothing and reaches
    // last through the void pointer. It runs once per row and overwrites last each time; an SQL
    // NULL becomes an empty string.
    rc = sqlite3_exec(
        db, sql,
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
          // Zero lets sqlite3_exec go on; another value would stop it with SQLITE_ABORT, and
          // run_sql would report a failure.
          return 0;
        },
        &last, nullptr);
  }
  // sqlite3_open_v2 can hand back a connection even when it fails, so the close happens on both
  // paths; closing a null handle does nothing.
  sqlite3_close(db);
  if (rc != SQLITE_OK) return std::nullopt;
  // Empty, not absent, when the statements ran but gave no row: only a failure is nullopt.
  return last;
}

// Success gives an empty string, so a call that should be refused but passes fails the comparison
// with the expected message.
std::string error_of(const std::expected<void, Error>& result) {
  return result ? std::string() : result.error().message;
}

}  // namespace

HARNESS_TEST(app_values_are_staged_then_written_by_the_next_save_with_the_view) {
  // Declared before the stores, so it is destroyed after them: the folder is removed once their
  // files are closed.
  const ScratchFolder folder("values");
  const fs::path file = folder / "store.db";
  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("counter")), std::nullopt);
    HARNESS_CHECK_OK(store.set_value("counter", "41"));
    HARNESS_CHECK_OK(store.set_value("counter", "42"));
    // The explicit length carries the zero byte in the middle; made from the bare literal, the
    // view would end after "a".
    HARNESS_CHECK_OK(store.set_value("draft", std::string_view("a\0b", 3)));
    // Not saved yet, but value already sees the staged bytes, and the later 42 has replaced 41.
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("counter")), std::optional<std::string>("42"));
    // Closed without a save: nothing staged reached the file.
  }
  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("counter")), std::nullopt);
    HARNESS_CHECK_OK(store.set_value("counter", "42"));
    HARNESS_CHECK_OK(store.set_value("draft", std::string_view("a\0b", 3)));
    DigestView view;
    HARNESS_CHECK_OK(view.apply_delta(delta(1, 0, {test_support::closed_turn(1, {2})})));
    // One save writes the row together with both staged values; the last opening below looks for
    // all three.
    HARNESS_CHECK_OK(store.save(view));
    HARNESS_CHECK_OK(store.set_value("counter", "43"));  // staged over a saved one
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("counter")), std::optional<std::string>("43"));
  }
  const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
  // 43 was staged after the save and went with its store, so the file still holds 42.
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("counter")), std::optional<std::string>("42"));
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("draft")),
                   std::optional<std::string>(std::string("a\0b", 3)));
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.load()).turns().size(), 1U);
}

HARNESS_TEST(app_values_beyond_the_limits_are_refused_and_nothing_is_staged) {
  const ScratchFolder folder("value-limits");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  const std::string longest_key(ViewStore::max_key_bytes, 'k');
  const std::string largest(ViewStore::max_value_bytes, 'v');
  // Exactly at both limits, which must pass. This key also takes the first of the max_values
  // places, which is why the filling loop below starts at 1.
  HARNESS_CHECK_OK(store.set_value(longest_key, largest));
  struct Case {
    std::string_view name;
    std::string key;
    std::string bytes;
    std::string_view error;
  };
  // Each case breaks one limit by the least possible amount and keeps the other part valid, so the
  // refusal can only come from that limit.
  const Case cases[] = {
      {"an empty key", "", "x", "store error: an app value's key must be 1 to 256 bytes"},
      {"a key too long", longest_key + "k", "x",
       "store error: an app value's key must be 1 to 256 bytes"},
      {"a value too large", "big", largest + "v",
       "store error: an app value holds at most 65536 bytes"},
  };
  for (const Case& c : cases) {
    const std::expected<void, Error> refused = store.set_value(c.key, c.bytes);
    HARNESS_CHECK(!refused.has_value(), std::string(c.name));
    HARNESS_CHECK_EQ(refused.error().code, ErrorCode::Failed, c.name);
    HARNESS_CHECK_EQ(refused.error().message, c.error, c.name);
    if (!c.key.empty())
      HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value(c.key)), std::nullopt, c.name);
  }
  // The count: saved and staged keys together; a key already there may always change.
  for (std::size_t i = 1; i < ViewStore::max_values; ++i) {
    HARNESS_CHECK_OK(store.set_value("key " + std::to_string(i), "v"));
    // With 1024 places, the save at i = 512 puts 513 keys in the file (the longest key and keys 1
    // to 512). The remaining 511 stay staged, so the limit is reached only if both groups are
    // added up.
    if (i == ViewStore::max_values / 2) HARNESS_CHECK_OK(store.save(DigestView()));
  }
  HARNESS_CHECK_EQ(error_of(store.set_value("one too many", "v")),
                   "store error: a store holds at most 1024 app values");
  // "key 1" is already saved, so staging it again must not count as a 1025th key, even with the
  // store full.
  HARNESS_CHECK_OK(store.set_value("key 1", "changed"));
  HARNESS_CHECK_OK(store.save(DigestView()));
  // After this save the 1024 keys are all in the file and none is staged; the limit must hold on
  // the saved count alone.
  HARNESS_CHECK_EQ(error_of(store.set_value("one too many", "v")),
                   "store error: a store holds at most 1024 app values");
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("key 1")), std::optional<std::string>("changed"));
}

// Several values staged at once are staged all or none: one refused (at the start, the
// middle or the end) leaves every value, staged or saved, as it was before the call.
HARNESS_TEST(app_values_staged_together_are_staged_all_or_none) {
  const ScratchFolder folder("values-together");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  HARNESS_CHECK_OK(store.set_value("saved", "1"));
  HARNESS_CHECK_OK(store.save(DigestView()));
  HARNESS_CHECK_OK(store.set_value("staged", "1"));
  // Runs from 2 to 1021 when max_values is 1024, which adds 1020 keys to "saved" and "staged":
  // 1022 in all.
  for (std::size_t i = 2; i + 2 < ViewStore::max_values; ++i) {
    HARNESS_CHECK_OK(store.set_value("key " + std::to_string(i), "1"));
  }
  // Two keys of room are left.
  const std::string too_large(ViewStore::max_value_bytes + 1, 'v');
  struct Case {
    std::string_view name;
    std::vector<AppValue> values;
  };
  // Each list mixes valid changes with one entry to refuse. In the first, "new 1" and "new 2" fit
  // the count, so only the size is at fault. In the last, they take the two free places and "new
  // 3" would be key 1025, with a valid change still after it.
  const Case cases[] = {
      {"a value too large at the end",
       {{"saved", "2"}, {"staged", "2"}, {"new 1", "2"}, {"new 2", too_large}}},
      {"an empty key first", {{"", "2"}, {"saved", "2"}, {"staged", "2"}}},
      {"one key past the count in the middle",
       {{"saved", "2"}, {"new 1", "2"}, {"new 2", "2"}, {"new 3", "2"}, {"staged", "2"}}},
  };
  for (const Case& c : cases) {
    HARNESS_CHECK(!store.set_values(c.values).has_value(), c.name);
    // Each case tries to set this to 2, so finding 1 shows that entries placed before or after the
    // refused one had no effect.
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("saved")), std::optional<std::string>("1"),
                     c.name);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("staged")), std::optional<std::string>("1"),
                     c.name);
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("new 1")), std::nullopt, c.name);
  }
  // The room the refused calls did not take is still there; a key given twice takes its last
  // bytes.
  const std::vector<AppValue> fitting{
      {"new 1", "2"}, {"saved", "2"}, {"new 2", "2"}, {"new 1", "3"}, {"staged", "2"}};
  // Five entries but only two new keys, which fill the store to exactly 1024. Counting "new 1"
  // twice would make 1025 and refuse the call, as would a place still held by one of the refused
  // calls.
  HARNESS_CHECK_OK(store.set_values(fitting));
  HARNESS_CHECK_OK(store.save(DigestView()));
  for (const auto& [key, bytes] :
       {std::pair{"saved", "2"}, {"staged", "2"}, {"new 1", "3"}, {"new 2", "2"}}) {
    HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value(key)), std::optional<std::string>(bytes), key);
  }
}

HARNESS_TEST(a_load_gives_one_reset_of_all_the_rows_as_the_first_change_list) {
  const ScratchFolder folder("load-changes");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  // Starts with an entry that no load would give, to show that load replaces the list instead of
  // adding to it.
  RowChanges changes{{RowChange::Kind::Changed, 5, 5}};
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.load(changes)).turns().size(), 0U);
  // An empty store still gives one Reset, over no rows, rather than an empty list.
  HARNESS_CHECK(changes == (RowChanges{{RowChange::Kind::Reset, 0, 0}}));
  DigestView view;
  HARNESS_CHECK_OK(view.apply_delta(
      delta(1, 0, {test_support::closed_turn(1, {2}), test_support::open_turn("o")})));
  HARNESS_CHECK_OK(store.save(view));
  const DigestView loaded = HARNESS_CHECK_OK(store.load(changes));
  // The list still held the Reset of the first load; a single entry over two rows shows it was
  // replaced again.
  HARNESS_CHECK(changes == (RowChanges{{RowChange::Kind::Reset, 0, 2}}));
  HARNESS_CHECK_EQ(view_difference(loaded, view), std::nullopt);
}

// A store as the first schema made it, with rows, a version and sends: opened, it is brought
// up to date in place, loads as it was, and takes values and saves.
HARNESS_TEST(a_store_of_the_first_schema_is_brought_up_to_date_when_opened) {
  const ScratchFolder folder("schema-1");
  const fs::path file = folder / "store.db";
  const std::string first_row = test_support::closed_turn(1, {2}).dump();
  const std::string second_row = test_support::open_turn("o").dump();
  // The page size comes first because SQLite applies it only before the database has content. The
  // CASTs are needed because a STRICT table refuses text in a BLOB column. The rows go between
  // single quotes unescaped, so their JSON must not contain one.
  const std::string sql =
      "PRAGMA page_size=16384;"
      "CREATE TABLE view_rows(position INTEGER PRIMARY KEY, text BLOB NOT NULL) STRICT;"
      "CREATE TABLE view_state(id INTEGER PRIMARY KEY CHECK (id = 1),"
      " version INTEGER NOT NULL) STRICT;"
      "INSERT INTO view_state(id, version) VALUES(1, 7);"
      "CREATE TABLE own_sends(position INTEGER PRIMARY KEY, msg_id BLOB NOT NULL) STRICT;"
      "INSERT INTO view_rows VALUES(0, CAST('" +
      first_row + "' AS BLOB)), (1, CAST('" + second_row +
      "' AS BLOB));"
      "INSERT INTO own_sends VALUES(0, CAST('u-1' AS BLOB)), (1, CAST('u-2' AS BLOB));"
      "PRAGMA application_id = 1280005715;"
      "PRAGMA user_version = 1;"
      "PRAGMA journal_mode=WAL;";
  HARNESS_CHECK(run_sql(file, sql.c_str()).has_value());

  // Built through the view's own calls to match the SQL above: version 7, the same two rows, and
  // u-1 before u-2.
  DigestView expected;
  HARNESS_CHECK_OK(expected.apply_delta(
      delta(7, 0, {test_support::closed_turn(1, {2}), test_support::open_turn("o")})));
  expected.note_own_send("u-1");
  expected.note_own_send("u-2");
  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    DigestView view = HARNESS_CHECK_OK(store.load());
    HARNESS_CHECK_EQ(view_difference(view, expected), std::nullopt);
    HARNESS_CHECK_OK(store.set_value("counter", "3"));
    // Changes the sends as well as the value, so the save has to write to both kinds of data in a
    // store that began at version 1. The noted sends are then u-2 and u-3.
    view.forget_own_send("u-1");
    view.note_own_send("u-3");
    HARNESS_CHECK_OK(store.save(view));
    // Copied out because view ends with this scope, while the comparison after reopening needs
    // what was saved.
    expected = view;
  }
  // Read through a plain connection after the store is closed: the file that the SQL stamped 1 now
  // carries 3.
  HARNESS_CHECK_EQ(run_sql(file, "PRAGMA user_version"), std::optional<std::string>("3"));
  // This opening starts from a file already at version 3, so it checks that the upgraded store
  // loads again with the changes saved after the upgrade.
  const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), expected), std::nullopt);
  HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("counter")), std::optional<std::string>("3"));
}

}  // namespace link_store::values_tests

namespace {

namespace tests = link_store::values_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_load_gives_one_reset_of_all_the_rows_as_the_first_change_list_test,
    &tests::a_store_of_the_first_schema_is_brought_up_to_date_when_opened_test,
    &tests::app_values_are_staged_then_written_by_the_next_save_with_the_view_test,
    &tests::app_values_beyond_the_limits_are_refused_and_nothing_is_staged_test,
    &tests::app_values_staged_together_are_staged_all_or_none_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// test_main gets its tests from registry, so a new HARNESS_TEST goes in there too, under its name
// with _test added and in name order.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
