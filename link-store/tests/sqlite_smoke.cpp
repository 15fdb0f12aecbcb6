// Checks the SQLite that link::sqlite3 provides on this platform (Debian's library on Linux,
// the pinned amalgamation on Windows, there run under Wine) for what the store needs of it:
//   - the library is the expected version and matches its header;
//   - a file database in WAL mode: a transaction's rows are invisible to other connections
//     until it commits, then visible to another connection and to another process, read
//     through the -wal and -shm files;
//   - a database opened with locking_mode=EXCLUSIVE before journal_mode=WAL keeps every other
//     connection out, in this process and in another, with SQLITE_BUSY at once, until it is
//     closed; a plain WAL connection that is open keeps such an exclusive open out too.
// The other process is this program again, started as
//   link-store-sqlite-smoke --child read|claim DATABASE ROWS ID_SUM
// which reads the table and exits with 0 when it holds ROWS rows whose ids add up to ID_SUM,
// with 10 on SQLITE_BUSY and with 1 on anything else. "claim" first sets locking_mode=EXCLUSIVE
// and journal_mode=WAL, as a store that must be the file's only user does.
//
// Everything happens in a fresh folder under the system's temporary folder, which is also the
// working folder while the checks run, so that file names passed to the other process are
// plain relative names. The folder is removed at the end.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "test_support/self_process.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int child_busy = 10;

int failures = 0;

void check(bool ok, std::string_view what,
           std::source_location where = std::source_location::current()) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED %s:%u: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
}

// One connection, closed when it goes out of scope.
class Connection {
 public:
  explicit Connection(const std::string& file) {
    rc_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // No waiting: a database in use by someone else must show at once.
    if (db_ != nullptr) sqlite3_busy_timeout(db_, 0);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&&) = delete;
  Connection& operator=(Connection&&) = delete;
  ~Connection() { close(); }

  bool opened() const { return rc_ == SQLITE_OK; }
  sqlite3* get() const { return db_; }
  std::string error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"; }
  // Closes the connection now; sqlite3_close's result.
  int close() {
    int rc = sqlite3_close(db_);
    db_ = nullptr;
    return rc;
  }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
};

// The result of a statement: its result code and the text of each column of its first row.
struct Result {
  int rc = SQLITE_OK;
  std::vector<std::string> row;
  std::string error;
};

Result run(const Connection& db, const std::string& sql) {
  Result result;
  sqlite3_stmt* stmt = nullptr;
  result.rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr);
  if (result.rc == SQLITE_OK) {
    result.rc = sqlite3_step(stmt);
    if (result.rc == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        result.row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
      }
      while (result.rc == SQLITE_ROW) result.rc = sqlite3_step(stmt);
    }
    if (result.rc == SQLITE_DONE) result.rc = SQLITE_OK;
  }
  if (result.rc != SQLITE_OK) result.error = db.error();
  sqlite3_finalize(stmt);
  return result;
}

std::string describe(const Result& result) {
  std::string text = sqlite3_errstr(result.rc);
  if (!result.error.empty()) text += " (" + result.error + ")";
  for (const std::string& column : result.row) text += " [" + column + "]";
  return text;
}

// Runs sql and expects it to succeed with the given first row (or with any, when empty).
void expect(const Connection& db, const std::string& sql,
            const std::vector<std::string>& first_row = {},
            std::source_location where = std::source_location::current()) {
  Result result = run(db, sql);
  bool ok = result.rc == SQLITE_OK && (first_row.empty() || result.row == first_row);
  check(ok, sql + " gave " + describe(result), where);
}

void expect_busy(const Connection& db, const std::string& sql,
                 std::source_location where = std::source_location::current()) {
  Result result = run(db, sql);
  check(result.rc == SQLITE_BUSY, sql + " should be SQLITE_BUSY, gave " + describe(result), where);
}

// The rows written: ids 1..count with names that hold multi-byte UTF-8.
std::string name_of(int id) { return "row " + std::to_string(id) + " \xC3\xBC\xE2\x82\xAC"; }

constexpr int row_count = 200;
constexpr int id_sum = row_count * (row_count + 1) / 2;

void write_rows(const Connection& db) {
  sqlite3_stmt* insert = nullptr;
  int rc =
      sqlite3_prepare_v2(db.get(), "INSERT INTO t(id, name) VALUES(?1, ?2)", -1, &insert, nullptr);
  check(rc == SQLITE_OK, "prepare INSERT: " + db.error());
  for (int id = 1; rc == SQLITE_OK && id <= row_count; ++id) {
    std::string name = name_of(id);
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(insert);
    check(rc == SQLITE_DONE, "INSERT of row " + std::to_string(id) + ": " + db.error());
    rc = rc == SQLITE_DONE ? sqlite3_reset(insert) : rc;
  }
  sqlite3_finalize(insert);
}

// Every row as written, read back in id order.
void check_rows(const Connection& db) {
  sqlite3_stmt* select = nullptr;
  int rc = sqlite3_prepare_v2(db.get(), "SELECT id, name FROM t ORDER BY id", -1, &select, nullptr);
  check(rc == SQLITE_OK, "prepare SELECT: " + db.error());
  int expected_id = 1;
  while (rc == SQLITE_OK && (rc = sqlite3_step(select)) == SQLITE_ROW) {
    int id = sqlite3_column_int(select, 0);
    const unsigned char* text = sqlite3_column_text(select, 1);
    std::string name(text != nullptr ? reinterpret_cast<const char*>(text) : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
    check(id == expected_id && name == name_of(expected_id),
          "row " + std::to_string(expected_id) + " read back as " + std::to_string(id) + " '" +
              name + "'");
    ++expected_id;
    rc = SQLITE_OK;
  }
  check(rc == SQLITE_DONE, std::string("reading the rows: ") + sqlite3_errstr(rc));
  check(expected_id == row_count + 1, "read " + std::to_string(expected_id - 1) + " rows");
  sqlite3_finalize(select);
}

bool exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code error;
  std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

void expect_child(std::initializer_list<std::string> args, int status,
                  std::source_location where = std::source_location::current()) {
  std::vector<std::string> all{"--child"};
  all.insert(all.end(), args.begin(), args.end());
  int actual = test_support::run_self(all);
  std::string shown;
  for (const std::string& arg : all) shown += " " + arg;
  check(actual == status,
        "the other process (" + shown.substr(1) + ") exited with " + std::to_string(actual) +
            ", expected " + std::to_string(status),
        where);
}

// The other process: see the top of the file.
int child_main(std::string_view mode, const std::string& file, const std::string& rows,
               const std::string& sum) {
  Connection db(file);
  if (!db.opened()) {
    std::fprintf(stderr, "child: cannot open %s: %s\n", file.c_str(), db.error().c_str());
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> steps;
  if (mode == "claim") {
    steps = {{"PRAGMA locking_mode=EXCLUSIVE", "exclusive"}, {"PRAGMA journal_mode=WAL", "wal"}};
  }
  steps.emplace_back("SELECT count(*), coalesce(sum(id), 0) FROM t", rows + "|" + sum);
  for (const auto& [sql, expected] : steps) {
    Result result = run(db, sql);
    if (result.rc == SQLITE_BUSY) return child_busy;
    std::string joined;
    for (const std::string& column : result.row) joined += (joined.empty() ? "" : "|") + column;
    if (result.rc != SQLITE_OK || joined != expected) {
      std::fprintf(stderr, "child: %s gave %s, expected [%s]\n", sql.c_str(),
                   describe(result).c_str(), expected.c_str());
      return 1;
    }
  }
  return 0;
}

void check_version() {
  std::string version = sqlite3_libversion();
  check(version == SQLITE_VERSION,
        "library " + version + " does not match its header " + SQLITE_VERSION);
  check(sqlite3_libversion_number() == SQLITE_VERSION_NUMBER, "library version number");
#ifdef LINK_SQLITE_PINNED_VERSION
  check(version == LINK_SQLITE_PINNED_VERSION,
        "library " + version + ", but cmake/sqlite.pin pins " + LINK_SQLITE_PINNED_VERSION);
#endif
  check(sqlite3_threadsafe() == 1, "SQLite is not built serialized (SQLITE_THREADSAFE=1)");
#ifdef _WIN32
  // The amalgamation is compiled with the options of cmake/sqlite.cmake.
  check(sqlite3_compileoption_used("OMIT_LOAD_EXTENSION") == 1,
        "SQLite is built without SQLITE_OMIT_LOAD_EXTENSION");
#endif
}

// A WAL database shared by connections in normal locking mode.
void check_shared_wal() {
  const std::string file = "shared.db";
  Connection writer(file);
  check(writer.opened(), "open " + file + ": " + writer.error());
  expect(writer, "PRAGMA journal_mode=WAL", {"wal"});
  // The committed rows stay in the -wal file, so that readers must find them through it.
  expect(writer, "PRAGMA wal_autocheckpoint=0");
  expect(writer, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)");

  Connection reader(file);
  check(reader.opened(), "open " + file + " again: " + reader.error());
  expect(writer, "BEGIN IMMEDIATE");
  write_rows(writer);
  // A write in progress blocks no reader, and no reader sees it.
  expect(reader, "SELECT count(*) FROM t", {"0"});
  expect_child({"read", file, "0", "0"}, 0);
  // ... but it blocks another writer.
  expect_busy(reader, "BEGIN IMMEDIATE");
  expect(writer, "COMMIT");

  check(size_of(file + "-wal") > 0, "no -wal file with the committed rows");
  check(exists(file + "-shm"), "no -shm file beside the database");
  check_rows(reader);
  expect_child({"read", file, std::to_string(row_count), std::to_string(id_sum)}, 0);
  // An open WAL connection keeps out a connection that wants the file to itself.
  expect_child({"claim", file, std::to_string(row_count), std::to_string(id_sum)}, child_busy);

  check(reader.close() == SQLITE_OK, "closing the reader");
  check(writer.close() == SQLITE_OK, "closing the writer");
  // The last connection checkpoints and removes the -wal and -shm files.
  check(!exists(file + "-wal") && !exists(file + "-shm"), "-wal or -shm left after closing");
  expect_child({"claim", file, std::to_string(row_count), std::to_string(id_sum)}, 0);
}

// A WAL database opened by one connection that keeps everyone else out.
void check_exclusive_wal() {
  const std::string file = "claimed.db";
  {
    // The file as a store finds it when it opens it again: in WAL mode, with rows.
    Connection first(file);
    check(first.opened(), "open " + file + ": " + first.error());
    expect(first, "PRAGMA journal_mode=WAL", {"wal"});
    expect(first, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    expect(first, "BEGIN");
    write_rows(first);
    expect(first, "COMMIT");
  }
  {
    Connection owner(file);
    check(owner.opened(), "open " + file + " again: " + owner.error());
    // The order matters: in locking_mode=EXCLUSIVE the first access, here the switch to
    // WAL, takes the exclusive lock on the database file, and reading is enough to keep it.
    // Set after WAL mode has been entered in normal locking mode, it would keep others out
    // only once this connection had written.
    expect(owner, "PRAGMA locking_mode=EXCLUSIVE", {"exclusive"});
    expect(owner, "PRAGMA journal_mode=WAL", {"wal"});
    check_rows(owner);
    // In exclusive mode the WAL index lives in the process's memory: no -shm file.
    check(!exists(file + "-shm"), "a -shm file beside a database in exclusive mode");

    Connection other(file);
    check(other.opened(), "open " + file + " once more: " + other.error());
    expect_busy(other, "SELECT count(*) FROM t");
    expect_child({"read", file, "0", "0"}, child_busy);
    expect_child({"claim", file, "0", "0"}, child_busy);

    expect(owner, "INSERT INTO t(id, name) VALUES(" + std::to_string(row_count + 1) + ", 'last')");
    check(size_of(file + "-wal") > 0, "no -wal file with the committed row");
  }
  // Closed: the next one may claim it, and finds every row.
  check(!exists(file + "-wal"), "-wal left after closing");
  expect_child(
      {"claim", file, std::to_string(row_count + 1), std::to_string(id_sum + row_count + 1)}, 0);
}

// A fresh folder under the temporary folder, made the working folder while it exists.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate = base / ("link-sqlite-smoke-" + std::to_string(random()));
      if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot make a folder in " + base.string());
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder(ScratchFolder&&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder() {
    std::error_code error;
    fs::current_path(previous_, error);
    fs::remove_all(path_, error);
  }

 private:
  fs::path path_;
  fs::path previous_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") {
    if (args.size() != 5) return 1;
    return child_main(args[1], args[2], args[3], args[4]);
  }
  if (!args.empty()) {
    std::fprintf(stderr, "usage: link-store-sqlite-smoke\n");
    return 2;
  }
  try {
    check_version();
    ScratchFolder scratch;
    check_shared_wal();
    check_exclusive_wal();
  } catch (const std::exception& error) {
    check(false, std::string("exception: ") + error.what());
  }
  std::printf("SQLite %s: %s\n", sqlite3_libversion(), failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
