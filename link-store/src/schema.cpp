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

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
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

bool is_stale_temporary(std::string_view store_name, std::string_view name) {
  if (!name.starts_with(store_name)) return false;
  name.remove_prefix(store_name.size());
  constexpr std::string_view mark = ".new-0x";
  if (!name.starts_with(mark)) return false;
  name.remove_prefix(mark.size());
  constexpr std::size_t digits = 8;
  if (name.size() < digits) return false;
  for (const char c : name.substr(0, digits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  name.remove_prefix(digits);
  return name.empty() || name == "-journal" || name == "-wal" || name == "-shm";
}

namespace {

// The names in `folder`, through the system's own listing: std::filesystem's iterator
// allocates inside noexcept functions, which would end the process when memory runs out.
std::vector<fs::path> folder_names(const fs::path& folder) {
  std::vector<fs::path> names;
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  struct Closer {
    HANDLE search;
    ~Closer() { FindClose(search); }
  } closer{search};
  do names.emplace_back(found.cFileName);
  while (FindNextFileW(search, &found) != 0);
#else
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  struct Closer {
    DIR* listing;
    explicit Closer(DIR* open) : listing(open) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    Closer(Closer&&) = delete;
    Closer& operator=(Closer&&) = delete;
    ~Closer() { ::closedir(listing); }
  } closer(listing);
  // The listing is this call's own: no other thread reads it.
  while (const dirent* entry = ::readdir(listing))  // NOLINT(concurrency-mt-unsafe)
    names.emplace_back(entry->d_name);
#endif
  return names;
}

// Whether the temporary store `path` can be taken for this process alone: its creator is
// gone. A creation locks its file from its first access to its close; a file just made,
// not locked yet, is taken too, and its creator then finds its file gone and the store in
// place, as when another process created the store first.
bool is_abandoned(const fs::path& path) {
  const std::string name = sqlite_name(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return rc == SQLITE_CANTOPEN;
  sqlite3_busy_timeout(raw, 0);
  // Closing must not copy a log into a file that is about to go.
  int set = 0;
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
  const int locked = sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                                  nullptr, nullptr);
  return (locked & 0xff) != SQLITE_BUSY && (locked & 0xff) != SQLITE_LOCKED;
}

}  // namespace

void remove_stale_temporaries(const fs::path& file) noexcept {
  // Best effort: what cannot be listed or removed now goes at a later open.
  try {
    const std::string store_name = file.filename().string();
    std::vector<fs::path> stale;
    for (const fs::path& name : folder_names(file.parent_path())) {
      // A temporary store, with the files beside it; those left without it go too.
      if (is_stale_temporary(store_name, name.string())) stale.push_back(file.parent_path() / name);
    }
    std::ranges::sort(stale);
    for (const fs::path& path : stale) {
      const std::string name = path.filename().string();
      const bool is_main =
          !name.ends_with("-journal") && !name.ends_with("-wal") && !name.ends_with("-shm");
      // An empty one is a creation that has not yet reached its first access, which takes
      // its lock: it cannot be told from an abandoned one, so it stays (it holds nothing).
      std::error_code size_error;
      if (is_main && fs::file_size(path, size_error) == 0 && !size_error) continue;
      if (is_main && !is_abandoned(path)) continue;
      if (!is_main) {
        fs::path main = path;
        main.replace_filename(name.substr(0, name.rfind('-')));
        // Those of a creation still under way stay (its main file sorts first and was kept).
        if (fs::exists(main)) continue;
      }
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a clean-up left for a later open
  }
}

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

std::expected<void, Error> create_store(const fs::path& file, const char* vfs) {
  std::random_device random;
  fs::path temporary = file;
  temporary += ".new-" + hex(random());
  const std::string name = sqlite_name(temporary);

  std::expected<void, Error> made = [&]() -> std::expected<void, Error> {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(name.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, vfs);
    Connection db(raw);
    if (rc != SQLITE_OK) return std::unexpected(failure(raw, rc));
    // 16 KiB pages: a load reads a fourth as many pages as with SQLite's 4 KiB, for a save
    // that writes a 16 KiB page to the log (see docs/performance.md, "Store"). Fixed for
    // the file's life once it is in WAL mode.
    // Exclusive locking mode: the file is locked by its first access until the close, so
    // that an open that cleans up stale temporary files (remove_stale_temporaries) leaves
    // this one alone; and the log's index is kept in memory, with no -shm file.
    if (auto done = execute(db.get(),
                            "PRAGMA locking_mode=EXCLUSIVE; PRAGMA page_size=16384;"
                            " PRAGMA synchronous=FULL;");
        !done)
      return done;
    // WAL mode first, on the empty file: its header is written once and every later open
    // finds it in WAL mode; the schema then goes through the log, and no rollback journal
    // is ever made beside the file.
    if (auto done = switch_to_wal(db.get()); !done) return done;
    // The first schema and every migration in one transaction: a new store is put in place
    // at the latest schema, so that no open of it has anything left to write.
    if (auto done = execute(db.get(), "BEGIN;"); !done) return done;
    if (auto done = execute(db.get(), schema_1); !done) return done;
    for (const Migration migrate : migrations) {
      if (auto done = migrate(db.get()); !done) return done;
    }
    if (auto done = execute(db.get(), "COMMIT;"); !done) return done;
    // The schema must be in the file itself before it is put in place: the log beside the
    // temporary name goes with it. A close copies the log too but reports no failure of the
    // copy, so it is done first and checked: every frame copied, the file synced.
    std::expected<Statement, Error> checkpoint =
        Statement::prepare(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint) return std::unexpected(std::move(checkpoint).error());
    const int stepped = checkpoint->step();
    if (stepped != SQLITE_ROW) return std::unexpected(failure(db.get(), stepped));
    const bool complete =
        checkpoint->integer(0) == 0 && checkpoint->integer(1) == checkpoint->integer(2);
    checkpoint->reset();
    if (!complete)
      return std::unexpected(
          Error{ErrorCode::Failed, "store error: the new store's log was not copied"});
    *checkpoint = Statement();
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
