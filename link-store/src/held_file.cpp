#include "held_file.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "schema.hpp"
#include "store_files.hpp"

namespace link_store::detail {

namespace fs = std::filesystem;

namespace {

// The settings of a held store (see hold()).
#ifdef LINK_STORE_TEST_SYNCHRONOUS_NORMAL
// A build for the durability test only: commits are not synced, and a power cut may take
// saves that reported success. Never the shipped library.
constexpr const char* store_pragmas =
    "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=128; PRAGMA journal_size_limit=4194304;";
#else
constexpr const char* store_pragmas =
    "PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=128; PRAGMA journal_size_limit=4194304;";
#endif

// Before a refused file's connection closes: a write-ahead log that was beside the file
// stays as it was (closing would copy it into the file); an empty one this connection
// made is removed by the close, which then has nothing to copy.
void leave_as_found(const Connection& db, const fs::path& file) {
  fs::path log = file;
  log += "-wal";
  std::error_code error;
  const std::uintmax_t size = fs::file_size(log, error);
  if (!error && size > 0) {
    int set = 0;
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
  }
}

}  // namespace

// Opens an existing file whose header looks like a store, takes it for this connection
// alone, and checks it.
std::expected<HeldFile, Error> HeldFile::hold_once(const fs::path& file, const char* vfs) {
  const std::string name = sqlite_name(file);
  sqlite3* raw = nullptr;
  // No SQLITE_OPEN_CREATE: the file exists, and a file removed meanwhile is not made again.
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, vfs);
  Connection db(raw);
  if (rc != SQLITE_OK) return std::unexpected(failure(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  // A file in use by another store must show at once, not after a wait.
  sqlite3_busy_timeout(raw, 0);
  // SQLite opens a file it may not write for reading only, without an error.
  if (sqlite3_db_readonly(raw, "main") == 1) {
    return std::unexpected(
        Error{ErrorCode::NotWritable, "store not writable: the file is read-only"});
  }

  const auto refuse = [&](Error error) {
    leave_as_found(db, file);
    return std::unexpected(std::move(error));
  };
  // The first access after locking_mode=EXCLUSIVE takes the file for this connection until
  // it closes; every other open fails with SQLITE_BUSY, in this process or another. Then
  // everything this open relies on is checked before its first write (the switch to WAL
  // mode writes the header, a migration the tables), so that a file it refuses is left as
  // it was: the marks of a store, the whole file when it is not in WAL mode, and the
  // statements of the current schema prepared, or what the migrations need of an older one.
  std::expected<std::string, Error> locking = query_text(raw, "PRAGMA locking_mode=EXCLUSIVE");
  if (!locking) return refuse(std::move(locking).error());
  const std::expected<std::int64_t, Error> version = check_marks(raw);
  if (!version) return refuse(version.error());
  const std::expected<bool, Error> in_wal_mode = is_in_wal_mode(raw);
  if (!in_wal_mode) return refuse(in_wal_mode.error());
  if (!*in_wal_mode) {
    if (auto whole = check_whole(raw); !whole) return refuse(std::move(whole).error());
  }
  std::optional<Tables> tables;
  if (*version == schema_version) {
    std::expected<Tables, Error> prepared = Tables::prepare(raw);
    if (!prepared) return refuse(std::move(prepared).error());
    tables.emplace(std::move(*prepared));
  } else if (auto applies = check_migrations_apply(raw, *version); !applies) {
    return refuse(std::move(applies).error());
  }
  if (!*in_wal_mode) {
    if (auto switched = switch_to_wal(raw); !switched) return refuse(std::move(switched).error());
  }
  // A commit returns once its log frames are synced: a save that reported success survives
  // a power cut. The log is copied into the file once it holds 128 pages (2 MiB), leaving
  // room below 4 MiB for the save that crosses that mark; after a larger save, the log
  // file is cut back to 4 MiB when the next save starts it again from the top (SQLite's
  // own defaults, 1000 pages and no limit, let it stand at 16 MiB, or at the size of the
  // largest save, until the store closes).
  if (auto done = execute(raw, store_pragmas); !done) return refuse(std::move(done).error());
  if (!tables) {
    // The statements are prepared on the migrated schema before it is committed.
    const auto prepare = [&]() -> std::expected<void, Error> {
      std::expected<Tables, Error> prepared = Tables::prepare(raw);
      if (!prepared) return std::unexpected(std::move(prepared).error());
      tables.emplace(std::move(*prepared));
      return {};
    };
    if (auto migrated = migrate(raw, *version, prepare); !migrated) {
      tables.reset();
      return refuse(std::move(migrated).error());
    }
  }
  // Prepared above, or by the migration that succeeded.
  if (!tables) return refuse(Error{ErrorCode::Failed, "store error: internal error"});
  // Nothing more is read: what the store holds is learnt by the first load (and damage in
  // the rows found there), or rewritten whole by a first save.
  return HeldFile(std::move(db), std::move(*tables), file);
}

// hold_once(), tried again a few times after "store in use". Two opens of one file at the same
// moment can each take the file's shared lock, then each fail to make it exclusive, and
// both would be refused; a refused open lets go of the file at once, so after a pause of
// random length one of them gets it. A store that another ViewStore holds is refused after
// the last try, some 10 ms after the first.
std::expected<HeldFile, Error> HeldFile::hold(const fs::path& file, const char* vfs) {
  constexpr int tries = 6;
  std::optional<std::minstd_rand> random;
  for (int tried = 1;; ++tried) {
    std::expected<HeldFile, Error> held = hold_once(file, vfs);
    if (held || held.error().code != ErrorCode::InUse || tried == tries) return held;
    if (!random) random.emplace(std::random_device()());
    const auto pause = std::chrono::microseconds(500 + (*random)() % 3000);
    std::this_thread::sleep_for(pause);
  }
}

HeldFile::Place::Place(const fs::path& file, sqlite3* db)
    : path(file),
      log_path(fs::path(file) += "-wal"),
      identity(held_identity(db, file)),
      log_identity(identity_at(log_path)) {}

HeldFile::HeldFile(Connection db, Tables tables, const fs::path& file)
    : db_(std::move(db)), tables_(std::move(tables)), place_(file, db_.get()) {}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : db_(std::move(other.db_)),
      tables_(std::move(other.tables_)),
      place_(std::move(other.place_)),
      moved_(other.moved_) {
  other.moved_ = true;  // nothing left to let go of
}

HeldFile::~HeldFile() { (void)still_in_place(); }

bool HeldFile::still_in_place() noexcept {
  if (!moved_ && !(place_.identity && still_at(place_.path, *place_.identity))) let_go();
  return !moved_;
}

// SQLite neither copies the log into the file nor removes it when a moved file's connection
// closes, and the next open of whatever is at the path then would take the log for its own.
// So what was committed is copied from the log into this store's own file now, wherever that
// is (nothing is written to the path), and the log beside the path, when it is still this
// store's, is removed.
void HeldFile::let_go() noexcept {
  moved_ = true;
  (void)sqlite3_wal_checkpoint_v2(db_.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (place_.log_identity && identity_at(place_.log_path) == place_.log_identity) {
    std::error_code ignored;
    fs::remove(place_.log_path, ignored);
  }
}

// SQLite cuts the log file back only when the next save starts it again from the top.
void HeldFile::cut_back_log() noexcept {
  (void)sqlite3_wal_checkpoint_v2(db_.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace link_store::detail
