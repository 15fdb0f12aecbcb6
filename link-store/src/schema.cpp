#include "schema.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <random>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "sqlite.hpp"

namespace link_store::detail {

namespace {

// The first schema, as a new store starts; later ones are reached through the migrations.
constexpr const char* schema_1 =
    "CREATE TABLE view_rows(position INTEGER PRIMARY KEY, text BLOB NOT NULL) STRICT;"
    "CREATE TABLE view_state(id INTEGER PRIMARY KEY CHECK (id = 1),"
    " version INTEGER NOT NULL) STRICT;"
    "INSERT INTO view_state(id, version) VALUES(1, 0);"
    "CREATE TABLE own_sends(position INTEGER PRIMARY KEY, msg_id BLOB NOT NULL) STRICT;"
    "PRAGMA application_id = 1280005715;"  // store_application_id
    "PRAGMA user_version = 1;";
static_assert(store_application_id == 1280005715);

// A migration brings a store from schema version v to v + 1 inside the open's transaction
// (migrations[v - 1]); it ends by setting PRAGMA user_version to v + 1.
using Migration = std::expected<void, Error> (*)(sqlite3* db);

// 1 to 2: the app's values, and sends found by msg-id so that forgetting one deletes one row.
std::expected<void, Error> migrate_1_to_2(sqlite3* db) {
  return execute(db,
                 "CREATE TABLE app_values(key BLOB PRIMARY KEY, value BLOB NOT NULL) STRICT;"
                 "CREATE UNIQUE INDEX own_sends_by_msg_id ON own_sends(msg_id);"
                 "PRAGMA user_version = 2;");
}

// What a migration from version v needs of the store, checked before anything is written
// (migration_checks[v - 1]): the tables and columns it reads, and nothing in its way.
using MigrationCheck = std::expected<void, Error> (*)(sqlite3* db);

// Each statement of `reads` prepares on the store (is not run): a table or column it lacks
// is "store damaged: no such table: ..." as SQLite words it.
std::expected<void, Error> check_reads(sqlite3* db, std::span<const std::string_view> reads) {
  for (const std::string_view sql : reads) {
    if (std::expected<Statement, Error> read = Statement::prepare(db, sql); !read)
      return std::unexpected(lacking_from_schema(db, std::move(read).error()));
  }
  return {};
}

std::expected<void, Error> check_1_to_2(sqlite3* db) {
  constexpr std::array<std::string_view, 3> reads{
      "SELECT position, text FROM view_rows",
      "SELECT id, version FROM view_state",
      "SELECT position, msg_id FROM own_sends",
  };
  if (auto read = check_reads(db, reads); !read) return read;
  std::expected<std::int64_t, Error> tables =
      query_integer(db,
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                    " AND name IN ('view_rows', 'view_state', 'own_sends')");
  if (!tables) return std::unexpected(std::move(tables).error());
  if (*tables != 3) {
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: a table of schema version 1 is not a table"});
  }
  // Names are compared as SQLite does, without regard to case.
  std::expected<std::int64_t, Error> taken =
      query_integer(db,
                    "SELECT count(*) FROM sqlite_schema WHERE lower(name) IN ('app_values',"
                    " 'own_sends_by_msg_id')");
  if (!taken) return std::unexpected(std::move(taken).error());
  if (*taken != 0) {
    return std::unexpected(Error{
        ErrorCode::Damaged, "store damaged: schema version 1 with a table or index of version 2"});
  }
  std::expected<std::int64_t, Error> repeated = query_integer(
      db, "SELECT count(*) FROM (SELECT 1 FROM own_sends GROUP BY msg_id HAVING count(*) > 1)");
  if (!repeated) return std::unexpected(std::move(repeated).error());
  if (*repeated != 0) {
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: a msg-id noted twice in the sends"});
  }
  return {};
}

// 2 to 3: the ids an app's list gives its items, kept with the rows and sends, and the counter
// above them. Rows get 1, 2, ... in order, then the sends in the order noted; the counter
// follows the last.
std::expected<void, Error> migrate_2_to_3(sqlite3* db) {
  return execute(
      db,
      "ALTER TABLE view_rows ADD COLUMN item_id INTEGER NOT NULL DEFAULT 0;"
      "UPDATE view_rows SET item_id = position + 1;"
      "ALTER TABLE own_sends ADD COLUMN item_id INTEGER NOT NULL DEFAULT 0;"
      "UPDATE own_sends SET item_id = numbered.n + (SELECT count(*) FROM view_rows)"
      " FROM (SELECT position AS p, row_number() OVER (ORDER BY position) AS n FROM own_sends)"
      " AS numbered WHERE own_sends.position = numbered.p;"
      "ALTER TABLE view_state ADD COLUMN next_item_id INTEGER NOT NULL DEFAULT 0;"
      "UPDATE view_state SET next_item_id ="
      " (SELECT count(*) FROM view_rows) + (SELECT count(*) FROM own_sends) + 1;"
      "PRAGMA user_version = 3;");
}

// What the store's statements read of the tables of version 2, which version 3 keeps (of a
// store of version 1, checked before its first migration, those it has already), and none of
// the columns version 3 adds.
std::expected<void, Error> check_2_to_3(sqlite3* db) {
  constexpr std::array<std::string_view, 3> reads{
      "SELECT position, text FROM view_rows",
      "SELECT id, version FROM view_state",
      "SELECT position, msg_id FROM own_sends",
  };
  if (auto read = check_reads(db, reads); !read) return read;
  std::expected<std::int64_t, Error> version = query_integer(db, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version).error());
  if (*version >= 2) {
    constexpr std::array<std::string_view, 2> values{
        "SELECT key, value FROM app_values",
        "INSERT INTO app_values(key, value) VALUES(?1, ?2)"
        " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    };
    if (auto read = check_reads(db, values); !read) return read;
  }
  std::expected<std::int64_t, Error> taken = query_integer(
      db,
      "SELECT (SELECT count(*) FROM pragma_table_info('view_rows') WHERE lower(name) = 'item_id')"
      " + (SELECT count(*) FROM pragma_table_info('own_sends') WHERE lower(name) = 'item_id')"
      " + (SELECT count(*) FROM pragma_table_info('view_state')"
      " WHERE lower(name) = 'next_item_id')");
  if (!taken) return std::unexpected(std::move(taken).error());
  if (*taken != 0) {
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: an older schema with a column of version 3"});
  }
  return {};
}

constexpr std::array<Migration, static_cast<std::size_t>(schema_version - 1)> migrations{
    migrate_1_to_2, migrate_2_to_3};
constexpr std::array<MigrationCheck, migrations.size()> migration_checks{check_1_to_2,
                                                                         check_2_to_3};

std::string hex(std::uint32_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

Error another_application(std::int64_t id) {
  return {ErrorCode::NotAStore,
          "not a store: an SQLite database of another application (application_id " +
              hex(static_cast<std::uint32_t>(id)) + ")"};
}

Error too_new(std::int64_t version) {
  return {ErrorCode::TooNew, "store too new: schema version " + std::to_string(version) +
                                 ", this library reads versions up to " +
                                 std::to_string(schema_version)};
}

// Undoes the open transaction, if any.
void rollback(sqlite3* db) noexcept {
  if (sqlite3_get_autocommit(db) == 0)
    (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

std::expected<void, Error> switch_to_wal(sqlite3* db) {
  std::expected<Statement, Error> stmt = Statement::prepare(db, "PRAGMA journal_mode=WAL");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Stepped to its end: the switch is complete only then, and an error on the way is the
  // error of the step that met it. A switch SQLite declines gives the mode it kept.
  std::string mode;
  int rc = SQLITE_ROW;
  while ((rc = stmt->step()) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt->get(), 0);
    if (text != nullptr) mode = reinterpret_cast<const char*>(text);
  }
  if (rc != SQLITE_DONE) return std::unexpected(failure(db, rc));
  if (mode != "wal") {
    return std::unexpected(
        Error{ErrorCode::NotWritable,
              "store not writable: no write-ahead log can be kept beside the file"});
  }
  return {};
}

std::expected<bool, Error> is_in_wal_mode(sqlite3* db) {
  std::expected<std::string, Error> mode = query_text(db, "PRAGMA journal_mode");
  if (!mode) return std::unexpected(std::move(mode).error());
  return *mode == "wal";
}

std::expected<void, Error> check_whole(sqlite3* db) {
  std::expected<std::string, Error> check = query_text(db, "PRAGMA quick_check(1)");
  if (!check) return std::unexpected(std::move(check).error());
  if (*check != "ok") return std::unexpected(Error{ErrorCode::Damaged, "store damaged: " + *check});
  return {};
}

std::expected<void, Error> write_new_store(sqlite3* db) {
  // 16 KiB pages: a load reads a fourth as many pages as with SQLite's 4 KiB, for a save
  // that writes a 16 KiB page to the log (see docs/performance.md, "Store"). Fixed for
  // the file's life once it is in WAL mode.
  // Exclusive locking mode: the file is locked by its first access until the close, so
  // that an open that cleans up stale temporary files (remove_stale_temporaries) leaves
  // this one alone; and the log's index is kept in memory, with no -shm file.
  if (auto done = execute(db,
                          "PRAGMA locking_mode=EXCLUSIVE; PRAGMA page_size=16384;"
                          " PRAGMA synchronous=FULL;");
      !done)
    return done;
  // WAL mode first, on the empty file: its header is written once and every later open
  // finds it in WAL mode; the schema then goes through the log, and no rollback journal
  // is ever made beside the file.
  if (auto done = switch_to_wal(db); !done) return done;
  // The first schema and every migration in one transaction: a new store is put in place
  // at the latest schema, so that no open of it has anything left to write.
  if (auto done = execute(db, "BEGIN;"); !done) return done;
  if (auto done = execute(db, schema_1); !done) return done;
  for (const Migration migrate : migrations) {
    if (auto done = migrate(db); !done) return done;
  }
  if (auto done = execute(db, "COMMIT;"); !done) return done;
  // The schema must be in the file itself before it is put in place: the log beside the
  // temporary name goes with it. A close copies the log too but reports no failure of the
  // copy, so it is done first and checked: every frame copied, the file synced.
  std::expected<Statement, Error> checkpoint =
      Statement::prepare(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint) return std::unexpected(std::move(checkpoint).error());
  const int stepped = checkpoint->step();
  if (stepped != SQLITE_ROW) return std::unexpected(failure(db, stepped));
  const bool complete =
      checkpoint->integer(0) == 0 && checkpoint->integer(1) == checkpoint->integer(2);
  checkpoint->reset();
  if (!complete)
    return std::unexpected(
        Error{ErrorCode::Failed, "store error: the new store's log was not copied"});
  return {};
}

std::expected<std::int64_t, Error> check_marks(sqlite3* db) {
  std::expected<std::int64_t, Error> application_id = query_integer(db, "PRAGMA application_id");
  if (!application_id) return std::unexpected(std::move(application_id).error());
  if (*application_id != store_application_id) {
    return std::unexpected(another_application(*application_id));
  }
  std::expected<std::int64_t, Error> version = query_integer(db, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version).error());
  if (*version > schema_version) return std::unexpected(too_new(*version));
  if (*version < 1) {
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: schema version " + std::to_string(*version)});
  }
  return *version;
}

std::expected<void, Error> check_migrations_apply(sqlite3* db, std::int64_t version) {
  for (std::int64_t from = version; from < schema_version; ++from) {
    const MigrationCheck check = migration_checks[static_cast<std::size_t>(from - 1)];
    if (auto checked = check(db); !checked) return checked;
  }
  return {};
}

std::expected<void, Error> migrate(
    sqlite3* db, std::int64_t version,
    const std::function<std::expected<void, Error>()>& before_commit) {
  if (auto done = execute(db, "BEGIN IMMEDIATE;"); !done) return done;
  std::expected<void, Error> migrated = [&]() -> std::expected<void, Error> {
    for (std::int64_t from = version; from < schema_version; ++from) {
      if (auto done = migrations[static_cast<std::size_t>(from - 1)](db); !done) return done;
    }
    if (auto done = before_commit(); !done) return done;
    return execute(db, "COMMIT;");
  }();
  if (!migrated) rollback(db);
  return migrated;
}

}  // namespace link_store::detail
