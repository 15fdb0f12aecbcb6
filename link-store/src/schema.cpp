#include "schema.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <random>
#include <string_view>
#include <system_error>

#include "sqlite.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace link_store::detail {

namespace {

namespace fs = std::filesystem;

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

constexpr std::array<Migration, static_cast<std::size_t>(schema_version - 1)> migrations{
    migrate_1_to_2};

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

// Makes the folder's entry for a file just linked into it durable: without this, a power cut
// soon after could leave the folder without the new store although its contents were
// written. Windows keeps the folder's entries in its file system's own log.
std::expected<void, Error> sync_folder(const fs::path& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::unexpected(
        Error{ErrorCode::Failed,
              "store error: " + std::error_code(errno, std::generic_category()).message()});
  }
  const int synced = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (synced != 0) {
    return std::unexpected(
        Error{ErrorCode::Failed,
              "store error: " + std::error_code(error, std::generic_category()).message()});
  }
  return {};
#endif
}

// Undoes the open transaction, if any.
void rollback(sqlite3* db) noexcept {
  if (sqlite3_get_autocommit(db) == 0)
    (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

std::string sqlite_name(const fs::path& absolute) {
  const std::u8string name = absolute.u8string();
  return {name.begin(), name.end()};
}

std::expected<void, Error> inspect_file(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error))
    return std::unexpected(Error{ErrorCode::NotAStore, "not a store: not a regular file"});
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return std::unexpected(Error{ErrorCode::Failed, "store error: " + error.message()});
  // SQLite would take an empty file for an empty database; it is never a store.
  if (size == 0)
    return std::unexpected(Error{ErrorCode::NotAStore, "not a store: the file is empty"});
  return {};
}

std::expected<void, Error> create_store(const fs::path& file) {
  std::random_device random;
  fs::path temporary = file;
  temporary += ".new-" + hex(random());
  const std::string name = sqlite_name(temporary);

  std::expected<void, Error> made = [&]() -> std::expected<void, Error> {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
        nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) return std::unexpected(failure(raw, rc));
    // 16 KiB pages: a load reads a fourth as many pages as with SQLite's 4 KiB, for a save
    // that writes a 16 KiB page to the log (see docs/performance.md, "Store"). Fixed for
    // the file's life once it is in WAL mode.
    if (auto done = execute(db.get(), "PRAGMA page_size=16384; PRAGMA synchronous=FULL; BEGIN;");
        !done)
      return done;
    if (auto done = execute(db.get(), schema_1); !done) return done;
    if (auto done = execute(db.get(), "COMMIT;"); !done) return done;
    // Left in the file's header: every later open finds it in WAL mode.
    std::expected<std::string, Error> mode = query_text(db.get(), "PRAGMA journal_mode=WAL");
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode != "wal")
      return std::unexpected(
          Error{ErrorCode::NotWritable, "store not writable: no write-ahead log possible"});
    // Closing the last connection copies the log into the file and removes it.
    const int closed = db.close();
    if (closed != SQLITE_OK) return std::unexpected(failure(db.get(), closed));
    return {};
  }();

  std::error_code error;
  if (made) {
    // A hard link never replaces a file that appeared meanwhile; a file system without
    // them gets a rename, checked just before.
    fs::create_hard_link(temporary, file, error);
    if (error && !fs::exists(file)) {
      error.clear();
      fs::rename(temporary, file, error);
      if (error)
        made = std::unexpected(
            Error{ErrorCode::NotWritable, "store not writable: " + error.message()});
    }
    if (made) made = sync_folder(file.parent_path());
  }
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path leftover = temporary;
    leftover += suffix;
    fs::remove(leftover, ignored);
  }
  return made;
}

std::expected<void, Error> check_marks(sqlite3* db) {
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
  return {};
}

std::expected<void, Error> check_and_migrate(sqlite3* db) {
  std::expected<std::int64_t, Error> version = query_integer(db, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version).error());
  std::expected<std::string, Error> check = query_text(db, "PRAGMA quick_check(1)");
  if (!check) return std::unexpected(std::move(check).error());
  if (*check != "ok") return std::unexpected(Error{ErrorCode::Damaged, "store damaged: " + *check});

  if (*version == schema_version) return {};
  if (auto done = execute(db, "BEGIN IMMEDIATE;"); !done) return done;
  for (std::int64_t from = *version; from < schema_version; ++from) {
    std::expected<void, Error> migrated = migrations[static_cast<std::size_t>(from - 1)](db);
    if (!migrated) {
      rollback(db);
      return migrated;
    }
  }
  if (auto done = execute(db, "COMMIT;"); !done) {
    rollback(db);
    return done;
  }
  return {};
}

}  // namespace link_store::detail
