// Unit tests of the item ids kept with the rows and sends (save and load with ids): an id
// belongs to the row or send it was saved with, and stores of the earlier schemas give their
// rows and sends ids when brought up to date.
#define HARNESS_MODULE "link_store::item_id_tests"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::item_id_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using store_test_support::ScratchFolder;
using store_test_support::view_difference;
using test_support::closed_turn;
using test_support::delta;
using test_support::open_turn;

// Runs SQL text on `file` with a plain SQLite connection; whether it ran.
bool run_sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK;
}

// Ids given by row as `rows` lists them (0 past its end), sends by a fixed rule, and `next`.
ItemIds ids_of(const std::vector<std::uint64_t>& rows, std::uint64_t next) {
  return ItemIds{
      .row = [rows](std::size_t row) { return row < rows.size() ? rows[row] : 0; },
      .send = [](std::string_view msg_id) { return 1000 + msg_id.size(); },
      .next = next,
  };
}

SavedIds load_ids(const ViewStore& store) {
  SavedIds ids;
  HARNESS_CHECK_OK(store.load(ids));
  return ids;
}

}  // namespace

HARNESS_TEST(ids_are_saved_with_the_rows_and_sends_they_belong_to_and_loaded_back) {
  const ScratchFolder folder("item-ids");
  const fs::path file = folder / "store.db";
  // What the file holds, read by a store of its own (a load makes the store take the view
  // it loads as the one it saved).
  const auto saved = [&] {
    const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    return load_ids(store);
  };
  DigestView view;
  HARNESS_CHECK_OK(
      view.apply_delta(delta(1, 0, {closed_turn(1, {2}), closed_turn(3, {4}), open_turn("a")})));
  view.note_own_send("u-1");
  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    HARNESS_CHECK_OK(store.save(view, ids_of({11, 12, 13}, 20)));
  }
  SavedIds loaded = saved();
  HARNESS_CHECK_EQ(loaded.rows, (std::vector<std::uint64_t>{11, 12, 13}));
  HARNESS_CHECK_EQ(loaded.sends, (std::vector<std::uint64_t>{1003}));
  HARNESS_CHECK_EQ(loaded.next, 20U);

  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    view = HARNESS_CHECK_OK(store.load());
    // The open turn rewritten (another identity): written with the id given now. The rows
    // not rewritten keep theirs, whatever is given for them, and so does the send noted
    // before.
    HARNESS_CHECK_OK(view.apply_delta(delta(2, 2, {open_turn("b")})));
    view.note_own_send("u-22");
    HARNESS_CHECK_OK(store.save(view, ids_of({91, 92, 93}, 30)));
  }
  loaded = saved();
  HARNESS_CHECK_EQ(loaded.rows, (std::vector<std::uint64_t>{11, 12, 93}));
  HARNESS_CHECK_EQ(loaded.sends, (std::vector<std::uint64_t>{1003, 1004}));
  HARNESS_CHECK_EQ(loaded.next, 30U);

  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    view = HARNESS_CHECK_OK(store.load());
    // A row inserted before others: those moved keep their ids.
    HARNESS_CHECK_OK(view.replace_with_snapshot(test_support::snapshot(
        {closed_turn(1, {2}), closed_turn(2, {5}), closed_turn(3, {4}), open_turn("b")})));
    HARNESS_CHECK_EQ(view.turns().size(), 4U);
    HARNESS_CHECK_OK(store.save(view, ids_of({0, 44, 0, 0}, 45)));
    // A save without ids writes none for the rows it writes and keeps the counter.
    HARNESS_CHECK_OK(view.apply_delta(delta(3, 4, {closed_turn(6, {7})})));
    HARNESS_CHECK_OK(store.save(view));
  }
  loaded = saved();
  HARNESS_CHECK_EQ(loaded.rows, (std::vector<std::uint64_t>{11, 44, 12, 93, 0}));
  HARNESS_CHECK_EQ(loaded.next, 45U);

  // The counter alone changed: saved.
  {
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    view = HARNESS_CHECK_OK(store.load());
    HARNESS_CHECK_OK(store.save(view, ids_of({}, 46)));
  }
  loaded = saved();
  HARNESS_CHECK_EQ(loaded.next, 46U);
  HARNESS_CHECK_EQ(loaded.rows, (std::vector<std::uint64_t>{11, 44, 12, 93, 0}));
}

HARNESS_TEST(stores_of_earlier_schemas_give_their_rows_and_sends_ids_and_nothing_else_changes) {
  const std::string first_row = closed_turn(1, {2}).dump();
  const std::string second_row = open_turn("o").dump();
  const std::string tables =
      "PRAGMA page_size=16384;"
      "CREATE TABLE view_rows(position INTEGER PRIMARY KEY, text BLOB NOT NULL) STRICT;"
      "CREATE TABLE view_state(id INTEGER PRIMARY KEY CHECK (id = 1),"
      " version INTEGER NOT NULL) STRICT;"
      "INSERT INTO view_state(id, version) VALUES(1, 7);"
      "CREATE TABLE own_sends(position INTEGER PRIMARY KEY, msg_id BLOB NOT NULL) STRICT;"
      "INSERT INTO view_rows VALUES(0, CAST('" +
      first_row + "' AS BLOB)), (1, CAST('" + second_row +
      "' AS BLOB));"
      "INSERT INTO own_sends VALUES(4, CAST('u-1' AS BLOB)), (9, CAST('u-2' AS BLOB));"
      "PRAGMA application_id = 1280005715;";
  const std::string second_schema =
      "CREATE TABLE app_values(key BLOB PRIMARY KEY, value BLOB NOT NULL) STRICT;"
      "CREATE UNIQUE INDEX own_sends_by_msg_id ON own_sends(msg_id);"
      "INSERT INTO app_values VALUES(CAST('k' AS BLOB), CAST('v' AS BLOB));";
  struct Case {
    std::string_view name;
    std::string sql;
  };
  const std::array cases{
      Case{"schema 1", tables + "PRAGMA user_version = 1;"},
      Case{"schema 2", tables + second_schema + "PRAGMA user_version = 2;"},
      Case{"schema 2 in WAL mode",
           tables + second_schema + "PRAGMA user_version = 2; PRAGMA journal_mode=WAL;"},
  };
  DigestView expected;
  HARNESS_CHECK_OK(expected.apply_delta(delta(7, 0, {closed_turn(1, {2}), open_turn("o")})));
  expected.note_own_send("u-1");
  expected.note_own_send("u-2");
  for (const Case& c : cases) {
    const std::string where(c.name);
    const ScratchFolder folder("item-ids-migrated");
    const fs::path file = folder / "store.db";
    HARNESS_CHECK(run_sql(file, c.sql), where);
    {
      const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
      SavedIds ids;
      const DigestView view = HARNESS_CHECK_OK(store.load(ids));
      HARNESS_CHECK_EQ(view_difference(view, expected), std::nullopt, where);
      HARNESS_CHECK_EQ(ids.rows, (std::vector<std::uint64_t>{1, 2}), where);
      HARNESS_CHECK_EQ(ids.sends, (std::vector<std::uint64_t>{3, 4}), where);
      HARNESS_CHECK_EQ(ids.next, 5U, where);
      if (c.name != "schema 1") {
        HARNESS_CHECK_EQ(HARNESS_CHECK_OK(store.value("k")), std::optional<std::string>("v"),
                         where);
      }
    }
    // Brought up to date once: the next open finds the same.
    const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    SavedIds ids;
    const DigestView view = HARNESS_CHECK_OK(store.load(ids));
    HARNESS_CHECK_EQ(view_difference(view, expected), std::nullopt, where);
    HARNESS_CHECK_EQ(ids.rows, (std::vector<std::uint64_t>{1, 2}), where);
    HARNESS_CHECK_EQ(ids.next, 5U, where);
  }
}

}  // namespace link_store::item_id_tests

namespace {

namespace tests = link_store::item_id_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::ids_are_saved_with_the_rows_and_sends_they_belong_to_and_loaded_back_test,
    &tests::stores_of_earlier_schemas_give_their_rows_and_sends_ids_and_nothing_else_changes_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
