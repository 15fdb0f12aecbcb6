// schema.hpp: what makes a file one of these stores, how a new one is made, and how an
// existing one is checked and brought up to the current schema.
//
// The store's tables (schema version 3):
//   view_rows(position INTEGER PRIMARY KEY, text BLOB, item_id INTEGER)
//       one row per view row, 0..n-1, with the id the app's list gives it (0: none)
//   view_state(id INTEGER PRIMARY KEY = 1, version INTEGER, next_item_id INTEGER)
//       the version (its 64 bits), and the counter of item ids
//   own_sends(position INTEGER PRIMARY KEY, msg_id BLOB, item_id INTEGER)
//       the noted sends, in the order noted (positions increase, with gaps), with a unique
//       index on msg_id, and the id of each (0: none)
//   app_values(key BLOB PRIMARY KEY, value BLOB)         the app's values (set_value)
// Version 2 had no item ids nor counter; version 1 neither, nor app_values and the index, and
// its sends' positions ran 0..m-1.
// PRAGMA application_id marks the file as a store; PRAGMA user_version is its schema version.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "link_store/error.hpp"

namespace link_store::detail {

// "LKVS": the application_id of every store.
inline constexpr std::int64_t store_application_id = 0x4C4B5653;
// The schema this library writes; it reads this one and migrates every earlier one.
inline constexpr std::int64_t schema_version = 3;

// On a connection in exclusive locking mode that has not read the file yet: reads the marks
// of a store, which takes the file for the connection, and refuses a file that is not a
// store or a newer one ("not a store", "store too new"), writing nothing. The store's schema
// version, from 1 to schema_version.
[[nodiscard]] std::expected<std::int64_t, Error> check_marks(sqlite3* db);

// Whether the held file is in WAL mode already; asking reads its header and writes nothing.
[[nodiscard]] std::expected<bool, Error> is_in_wal_mode(sqlite3* db);

// Reads the whole file, writing nothing: "store damaged: ..." when it does not read.
[[nodiscard]] std::expected<void, Error> check_whole(sqlite3* db);

// For a store of an older schema `version`: that the tables and columns its migrations read
// are there, and that nothing in it stands in their way, writing nothing ("store damaged").
[[nodiscard]] std::expected<void, Error> check_migrations_apply(sqlite3* db, std::int64_t version);

// On a new, empty file's connection: the store's settings, WAL mode, the first schema and
// every migration in one transaction, all copied from the log into the file itself and the
// file synced.
[[nodiscard]] std::expected<void, Error> write_new_store(sqlite3* db);

// Puts the file into WAL mode, stepping the pragma to its end: SQLite's error of the
// switch, or "store not writable" when SQLite keeps another mode.
[[nodiscard]] std::expected<void, Error> switch_to_wal(sqlite3* db);

// Once the file is held in WAL mode: migrates a store of the older schema `version` to
// schema_version in one transaction, in which `before_commit` runs last; its failure, like
// a migration's, undoes them all.
[[nodiscard]] std::expected<void, Error> migrate(
    sqlite3* db, std::int64_t version,
    const std::function<std::expected<void, Error>()>& before_commit);

}  // namespace link_store::detail
