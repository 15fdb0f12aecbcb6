/*
 * Gives SQLite connections and prepared statements owners that release them, and turns SQLite
 * result codes into the store's Error values. The one-row queries prepare a statement, step it
 * once and copy the value out before the statement is finalized. A failing code goes to failure(),
 * which reads the connection's latest error, so it has to run before another call on that
 * connection replaces it.
 */
#include "sqlite.hpp"

#include <utility>

namespace link_store::detail {

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// sqlite3_close_v2 defers the close to the last statement's finalization, so the order in
// which a store's members go does not matter.
Connection::~Connection() { sqlite3_close_v2(db_); }

// Unlike the destructor, this refuses with SQLITE_BUSY while a statement is still unfinalized. The
// handle is then kept, so the destructor still closes it; after a success it is null and the
// destructor does nothing.
int Connection::close() noexcept {
  const int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) db_ = nullptr;
  return rc;
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::expected<Statement, Error> Statement::prepare(sqlite3* db, std::string_view sql) {
  Statement statement;
  // The length is passed, so the view needs no terminating zero. Just the first statement in the
  // text is compiled, as the tail pointer is null.
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &statement.stmt_, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(failure(db, rc));
  return statement;
}

int Statement::bind(int index, std::int64_t value) noexcept {
  return sqlite3_bind_int64(stmt_, index, value);
}

int Statement::bind(int index, std::string_view bytes) noexcept {
  // An empty view may have no address; SQLite stores a zero-length BLOB for any pointer.
  static constexpr char nothing = 0;
  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy: the bytes must stay alive and
  // unchanged until reset() or another bind of this index. A null pointer would bind NULL instead
  // of an empty BLOB.
  return sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &nothing : bytes.data(), bytes.size(),
                             SQLITE_STATIC);
}

int Statement::step() noexcept { return sqlite3_step(stmt_); }

void Statement::reset() noexcept {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int index) const noexcept {
  return sqlite3_column_int64(stmt_, index);
}

// The view points into SQLite's memory and ends with the next step, reset or finalize. NULL and a
// zero-length BLOB both come back empty.
std::string_view Statement::bytes(int index) const noexcept {
  const void* data = sqlite3_column_blob(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

// Rows are discarded. The result is that of the last step, SQLITE_DONE on success, taken before
// the reset.
int run_to_end(Statement& stmt) noexcept {
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = stmt.step();
  stmt.reset();
  return rc;
}

namespace {

ErrorCode code_of(int code) {
  // Tested before the mask: 3082 & 0xff is 10, plain SQLITE_IOERR, which would end as Failed.
  if (code == SQLITE_IOERR_NOMEM) return ErrorCode::OutOfMemory;
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorCode::InUse;
    case SQLITE_NOTADB: return ErrorCode::NotAStore;
    case SQLITE_CORRUPT: return ErrorCode::Damaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL: return ErrorCode::NotWritable;
    case SQLITE_NOMEM: return ErrorCode::OutOfMemory;
    default: return ErrorCode::Failed;
  }
}

std::string_view phrase_of(ErrorCode code) {
  switch (code) {
    case ErrorCode::InUse: return "store in use";
    case ErrorCode::NotAStore: return "not a store";
    case ErrorCode::TooNew: return "store too new";
    case ErrorCode::Damaged: return "store damaged";
    case ErrorCode::NotWritable: return "store not writable";
    case ErrorCode::OutOfMemory:
    case ErrorCode::Failed: return "store error";
    case ErrorCode::Moved: return "store file moved";
  }
  return "store error";
}

}  // namespace

Error failure(sqlite3* db, int code) {
  // The connection's message is the more precise one while it still describes this code.
  const char* message = db != nullptr && sqlite3_extended_errcode(db) == code
                            ? sqlite3_errmsg(db)
                            : sqlite3_errstr(code);
  const ErrorCode error = code_of(code);
  return {.code = error, .message = std::string(phrase_of(error)) + ": " + message};
}

// Call it right after the failed prepare. "store error: no such table: t" becomes "store damaged:
// no such table: t"; other failures pass through unchanged.
Error lacking_from_schema(sqlite3* db, Error error) {
  if (sqlite3_extended_errcode(db) == SQLITE_ERROR && error.code == ErrorCode::Failed) {
    error.code = ErrorCode::Damaged;
    error.message.replace(0, phrase_of(ErrorCode::Failed).size(), phrase_of(ErrorCode::Damaged));
  }
  return error;
}

// Runs several statements in turn and stops at the first failure; earlier ones stay in effect
// unless the caller's transaction undoes them.
std::expected<void, Error> execute(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(failure(db, rc));
  return {};
}

namespace {

// Runs a one-row query made of constants and hands its statement, on its row, to `read`.
template <class Read>
auto query(sqlite3* db, std::string_view sql, Read read)
    -> std::expected<decltype(read(std::declval<Statement&>())), Error> {
  std::expected<Statement, Error> stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  const int rc = stmt->step();
  if (rc == SQLITE_DONE)
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: " + std::string(sql) + " gave no row"});
  if (rc != SQLITE_ROW) return std::unexpected(failure(db, rc));
  return read(*stmt);
}

}  // namespace

// NULL gives an empty string.
std::expected<std::string, Error> query_text(sqlite3* db, std::string_view sql) {
  return query(db, sql, [](const Statement& stmt) {
    const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  });
}

std::expected<std::int64_t, Error> query_integer(sqlite3* db, std::string_view sql) {
  return query(db, sql, [](const Statement& stmt) { return stmt.integer(0); });
}

}  // namespace link_store::detail
