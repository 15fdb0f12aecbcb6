// schema.hpp: what makes a file one of these stores, how a new one is made, and how an
// existing one is checked and brought up to the current schema.
//
// The store's tables (schema version 1):
//   view_rows(position INTEGER PRIMARY KEY, text BLOB)   one row per view row, 0..n-1
//   view_state(id INTEGER PRIMARY KEY = 1, version INTEGER)   the version (its 64 bits)
//   own_sends(position INTEGER PRIMARY KEY, msg_id BLOB)  the noted sends, 0..m-1
// PRAGMA application_id marks the file as a store; PRAGMA user_version is its schema version.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace link_store::detail {

// "LKVS": the application_id of every store.
inline constexpr std::int64_t store_application_id = 0x4C4B5653;
// The schema this library writes; it reads this one and migrates every earlier one.
inline constexpr std::int64_t schema_version = 1;

// Looks at an existing file's first bytes, read as plain bytes before SQLite touches the
// file: refuses what is plainly not a store of this or an older version ("not a store",
// "store too new"). The file's header may lag behind a write-ahead log beside it, so the
// store is checked again through SQLite (check_store) once it is held.
[[nodiscard]] std::expected<void, std::string> inspect_header(const std::filesystem::path& file);

// Makes a new, empty store at `file`, which does not exist: in a temporary file beside it,
// put in place whole once complete, so that a process killed on the way never leaves a
// half-made store under the name. When another process puts a file there first, that file
// is left alone (the caller then checks it as any existing file).
[[nodiscard]] std::expected<void, std::string> create_store(const std::filesystem::path& file);

// On a connection that holds the file to itself: refuses a file that is not a store, a
// newer store or a damaged one, writing nothing; then migrates an older store to
// schema_version in one transaction.
[[nodiscard]] std::expected<void, std::string> check_store(sqlite3* db);

// The file name as SQLite takes it: UTF-8 bytes of the absolute path, so that a name can
// never be read as a URI ("file:...") whatever it holds.
[[nodiscard]] std::string sqlite_name(const std::filesystem::path& absolute);

}  // namespace link_store::detail
