// schema.hpp: what makes a file one of these stores, how a new one is made, and how an
// existing one is checked and brought up to the current schema.
//
// The store's tables (schema version 2):
//   view_rows(position INTEGER PRIMARY KEY, text BLOB)   one row per view row, 0..n-1
//   view_state(id INTEGER PRIMARY KEY = 1, version INTEGER)   the version (its 64 bits)
//   own_sends(position INTEGER PRIMARY KEY, msg_id BLOB)  the noted sends, in the order noted
//                                                         (positions increase, with gaps),
//                                                         with a unique index on msg_id
//   app_values(key BLOB PRIMARY KEY, value BLOB)         the app's values (set_value)
// Version 1 had no app_values nor index, and its sends' positions ran 0..m-1.
// PRAGMA application_id marks the file as a store; PRAGMA user_version is its schema version.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "link_store/error.hpp"

namespace link_store::detail {

// "LKVS": the application_id of every store.
inline constexpr std::int64_t store_application_id = 0x4C4B5653;
// The schema this library writes; it reads this one and migrates every earlier one.
inline constexpr std::int64_t schema_version = 2;

// Looks at what stands at an existing path without opening it: refuses what is not a
// regular file and an empty file ("not a store"). It opens no file descriptor, which would
// release the locks that a store in this process holds on the file.
[[nodiscard]] std::expected<void, Error> inspect_file(const std::filesystem::path& file);

// Makes a new, empty store at `file`, which does not exist: in a temporary file beside it,
// put in place whole once complete, so that a process killed on the way never leaves a
// half-made store under the name. When another process puts a file there first, that file
// is left alone (the caller then checks it as any existing file).
[[nodiscard]] std::expected<void, Error> create_store(const std::filesystem::path& file);

// On a connection in exclusive locking mode that has not read the file yet: reads the marks
// of a store, which takes the file for the connection, and refuses a file that is not a
// store or a newer one ("not a store", "store too new"), writing nothing.
[[nodiscard]] std::expected<void, Error> check_marks(sqlite3* db);

// Once the file is held in WAL mode: refuses a damaged store ("store damaged"), writing
// nothing; then migrates an older store to schema_version in one transaction.
[[nodiscard]] std::expected<void, Error> check_and_migrate(sqlite3* db);

// The file name as SQLite takes it: UTF-8 bytes of the absolute path, so that a name can
// never be read as a URI ("file:...") whatever it holds.
[[nodiscard]] std::string sqlite_name(const std::filesystem::path& absolute);

}  // namespace link_store::detail
