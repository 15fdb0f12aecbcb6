// sqlite.hpp: owning handles for SQLite connections and statements, and SQLite's failures
// as the store's error texts.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "link_store/error.hpp"

namespace link_store::detail {

// One connection, closed when the handle goes.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) noexcept : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  [[nodiscard]] sqlite3* get() const noexcept { return db_; }
  // Closes the connection now: sqlite3_close's result. The handle is empty afterwards,
  // unless SQLITE_BUSY says a statement is still open.
  [[nodiscard]] int close() noexcept;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement, finalized when the handle goes.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // A statement of `db` for `sql`, kept for many runs. On failure, the error text of the
  // failure (see failure()).
  [[nodiscard]] static std::expected<Statement, Error> prepare(sqlite3* db, std::string_view sql);

  [[nodiscard]] sqlite3_stmt* get() const noexcept { return stmt_; }

  // Binds parameter `index` (from 1) to an integer or to bytes (kept as a BLOB; the bytes
  // must outlive the run).
  [[nodiscard]] int bind(int index, std::int64_t value) noexcept;
  [[nodiscard]] int bind(int index, std::string_view bytes) noexcept;
  // Steps once: SQLITE_ROW, SQLITE_DONE or an error code.
  [[nodiscard]] int step() noexcept;
  // Makes the statement ready to run again and drops its bindings.
  void reset() noexcept;
  // Column `index` of the current row.
  [[nodiscard]] std::int64_t integer(int index) const noexcept;
  [[nodiscard]] std::string_view bytes(int index) const noexcept;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement as the scope it was stepped in ends, also when an exception leaves it:
// a statement left on a row keeps a read of the file open and refuses to be bound again.
class ResetOnExit {
 public:
  explicit ResetOnExit(Statement& stmt) noexcept : stmt_(stmt) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ResetOnExit(ResetOnExit&&) = delete;
  ResetOnExit& operator=(ResetOnExit&&) = delete;
  ~ResetOnExit() { stmt_.reset(); }

 private:
  Statement& stmt_;
};

// Runs `stmt` to its end, then resets it: SQLITE_DONE, or the first error code.
[[nodiscard]] int run_to_end(Statement& stmt) noexcept;

// The store's error for the SQLite result code `code` on `db` (which may be null): the code
// that fits it, and a message of its phrase (see store.hpp), ": ", then SQLite's message.
[[nodiscard]] Error failure(sqlite3* db, int code);

// A statement that did not prepare on a store whose marks say it has the schema: a table or
// column the file lacks (SQLite's plain SQLITE_ERROR) is damage; `error` is failure()'s.
[[nodiscard]] Error lacking_from_schema(sqlite3* db, Error error);

// Runs SQL text made only of constants (no outside input), statement after statement.
// On failure, failure()'s text.
[[nodiscard]] std::expected<void, Error> execute(sqlite3* db, const char* sql);

// The first column of the first row of a one-row query made of constants, as text, or as
// an integer. On failure, failure()'s text; no row at all gives "store damaged".
[[nodiscard]] std::expected<std::string, Error> query_text(sqlite3* db, std::string_view sql);
[[nodiscard]] std::expected<std::int64_t, Error> query_integer(sqlite3* db, std::string_view sql);

}  // namespace link_store::detail
