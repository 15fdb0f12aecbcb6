/*
 * Reads and writes a store's rows, version and item counter, sends and app values through SQLite
 * statements that prepare compiles once and the other methods reuse. Writes go through run, which
 * binds the arguments in order and accepts nothing but SQLITE_DONE as success; reads step their
 * statement themselves, checking positions where a gap or a negative number would mean damage. A
 * write method that fails midway leaves its earlier changes in the open transaction, so the caller
 * must call begin first, then commit, or rollback on an error. The methods share one connection
 * and the statements' state, which is why a read resets its statement on every way out.
 */
#include "tables.hpp"

#include <algorithm>
#include <utility>

namespace link_store::detail {

namespace {

using link_client::digest::Row;

std::int64_t signed_of(std::size_t value) { return static_cast<std::int64_t>(value); }

// Item ids and counters keep their 64 bits in SQLite's signed integers; read back the same way.
std::int64_t stored(std::uint64_t value) { return static_cast<std::int64_t>(value); }
// The round trip keeps every bit: 2^64 - 1 is stored as -1 and comes back as 2^64 - 1. Such values
// must not be compared or ordered in SQL, where those from 2^63 up are negative.
std::uint64_t unstored(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// An empty std::function throws when called, so it is tested first and stands for id 0.
std::uint64_t row_id(const RowIdOf& id_of, std::size_t row) { return id_of ? id_of(row) : 0; }
std::uint64_t send_id(const SendIdOf& id_of, std::string_view msg_id) {
  return id_of ? id_of(msg_id) : 0;
}

}  // namespace

// Works through a list that pairs each member with its SQL, and stops at the first text that does
// not compile. The pointers in the list aim into the local object, so they are used up before it
// is returned.
std::expected<Tables, Error> Tables::prepare(sqlite3* db) {
  Tables tables(db);
  const std::pair<Statement*, std::string_view> statements[] = {
      {&tables.begin_, "BEGIN IMMEDIATE"},
      {&tables.commit_, "COMMIT"},
      {&tables.rollback_, "ROLLBACK"},
      {&tables.select_rows_, "SELECT position, text, item_id FROM view_rows ORDER BY position"},
      {&tables.count_rows_,
       "SELECT count(*), coalesce(min(position), 0), coalesce(max(position), -1) FROM view_rows"},
      {&tables.select_version_, "SELECT version FROM view_state WHERE id = 1"},
      {&tables.select_state_, "SELECT version, next_item_id FROM view_state WHERE id = 1"},
      {&tables.select_sends_, "SELECT position, msg_id, item_id FROM own_sends ORDER BY position"},
      {&tables.insert_row_, "INSERT INTO view_rows(position, text, item_id) VALUES(?1, ?2, ?3)"},
      {&tables.update_row_, "UPDATE view_rows SET text = ?2, item_id = ?3 WHERE position = ?1"},
      {&tables.delete_rows_, "DELETE FROM view_rows WHERE position >= ?1 AND position < ?2"},
      // Moving rows by a key that must stay unique could meet a row not yet moved; so they
      // are moved in two steps, through negative positions (-1 - target), that no row uses.
      {&tables.park_rows_,
       "UPDATE view_rows SET position = -1 - (position + ?2) WHERE position >= ?1"},
      {&tables.unpark_rows_, "UPDATE view_rows SET position = -1 - position WHERE position < 0"},
      {&tables.delete_all_rows_, "DELETE FROM view_rows"},
      {&tables.update_version_, "UPDATE view_state SET version = ?1 WHERE id = 1"},
      {&tables.update_state_, "UPDATE view_state SET version = ?1, next_item_id = ?2 WHERE id = 1"},
      {&tables.delete_sends_, "DELETE FROM own_sends"},
      {&tables.insert_send_, "INSERT INTO own_sends(position, msg_id, item_id) VALUES(?1, ?2, ?3)"},
      {&tables.delete_send_, "DELETE FROM own_sends WHERE msg_id = ?1"},
      {&tables.select_value_, "SELECT value FROM app_values WHERE key = ?1"},
      {&tables.count_values_, "SELECT count(*) FROM app_values"},
      {&tables.upsert_value_,
       "INSERT INTO app_values(key, value) VALUES(?1, ?2)"
       " ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
  };
  for (const auto& [statement, sql] : statements) {
    std::expected<Statement, Error> prepared = Statement::prepare(db, sql);
    // SQLite resolves table and column names while compiling, so a schema lacking one shows here,
    // before any row is read or written.
    if (!prepared) return std::unexpected(lacking_from_schema(db, std::move(prepared).error()));
    *statement = std::move(*prepared);
  }
  return tables;
}

// The fold runs left to right, so the first value goes to ?1. After a bind fails, the remaining
// ones are skipped and rc keeps the first error for the message.
template <class... Values>
std::expected<void, Error> Tables::run(Statement& stmt, const Values&... values) {
  int rc = SQLITE_OK;
  int index = 0;
  ((rc = rc == SQLITE_OK ? stmt.bind(++index, values) : rc), ...);
  if (rc == SQLITE_OK) rc = run_to_end(stmt);
  else stmt.reset();
  if (rc != SQLITE_DONE) return std::unexpected(failure(db_, rc));
  return {};
}

// Reads the rows, then the state, then the sends. Each select sits in its own scope, so its
// statement is reset before the next part is read.
std::expected<SavedView, Error> Tables::read_all() {
  SavedView saved;
  constexpr std::size_t block_size = std::size_t{64} * 1024;
  int rc = SQLITE_OK;
  std::int64_t expected = 0;
  {
    const ResetOnExit reset(select_rows_);
    while ((rc = select_rows_.step()) == SQLITE_ROW) {
      // With rows at 0, 1 and 3, the third one meets expected = 2, and the error names position 2.
      // A negative position sorts first and is reported as a missing row 0.
      if (select_rows_.integer(0) != expected) {
        return std::unexpected(Error{
            ErrorCode::Damaged, "store damaged: no row at position " + std::to_string(expected)});
      }
      const std::string_view text = select_rows_.bytes(1);
      // A block is never grown past its reserved room, so the views into it stay valid.
      if (saved.blocks.empty() ||
          saved.blocks.back().capacity() - saved.blocks.back().size() < text.size()) {
        // A text longer than 64 KiB gets a block of its own size. The large reserve also keeps the
        // bytes on the heap, outside the string object, so the views survive when the vector of
        // blocks grows and moves its strings.
        saved.blocks.emplace_back().reserve(std::max(block_size, text.size()));
      }
      std::string& block = saved.blocks.back();
      const std::size_t start = block.size();
      block += text;
      // The block ends with the text just appended, so the rest of it from start is exactly this
      // row, and an empty text gives an empty view.
      saved.rows.push_back(std::string_view(block).substr(start));
      saved.row_ids.push_back(unstored(select_rows_.integer(2)));
      ++expected;
    }
  }
  if (rc != SQLITE_DONE) return std::unexpected(failure(db_, rc));

  {
    const ResetOnExit reset(select_state_);
    rc = select_state_.step();
    if (rc == SQLITE_DONE)
      return std::unexpected(Error{ErrorCode::Damaged, "store damaged: no version"});
    if (rc != SQLITE_ROW) return std::unexpected(failure(db_, rc));
    saved.version = unstored(select_state_.integer(0));
    saved.next_item_id = unstored(select_state_.integer(1));
  }
  // The new variable hides the method of the same name even in its own initializer, hence this->.
  std::expected<std::vector<std::string>, Error> sends =
      this->sends(&saved.next_send_position, &saved.send_ids);
  if (!sends) return std::unexpected(std::move(sends).error());
  saved.sends = std::move(*sends);
  return saved;
}

// Positions are unique, so starting at 0 and ending at count - 1 proves there are no gaps without
// walking the rows. Positions 0, 1, 3 give count 3 and last 3, not 2: damaged. An empty table
// gives 0, 0 and -1, which passes as zero rows.
std::expected<std::size_t, Error> Tables::row_count() {
  const ResetOnExit reset(count_rows_);
  const int rc = count_rows_.step();
  if (rc != SQLITE_ROW) return std::unexpected(failure(db_, rc));
  const std::int64_t count = count_rows_.integer(0);
  const std::int64_t first = count_rows_.integer(1);
  const std::int64_t last = count_rows_.integer(2);
  if (first != 0 || last != count - 1) {
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: the rows' positions have gaps"});
  }
  return static_cast<std::size_t>(count);
}

std::expected<std::uint64_t, Error> Tables::version() {
  const ResetOnExit reset(select_version_);
  const int rc = select_version_.step();
  if (rc == SQLITE_DONE)
    return std::unexpected(Error{ErrorCode::Damaged, "store damaged: no version"});
  if (rc != SQLITE_ROW) return std::unexpected(failure(db_, rc));
  return static_cast<std::uint64_t>(select_version_.integer(0));
}

// Prepares its statement for this one call, so there is nothing to reset for a later run. It looks
// at a single row and does not notice gaps before it.
std::expected<std::optional<std::pair<std::size_t, std::string>>, Error> Tables::last_row() {
  std::expected<Statement, Error> stmt = Statement::prepare(
      db_, "SELECT position, text FROM view_rows ORDER BY position DESC LIMIT 1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  const int rc = stmt->step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) return std::unexpected(failure(db_, rc));
  const std::int64_t position = stmt->integer(0);
  // Checked before the cast, which would turn -1 into a huge index.
  if (position < 0) {
    return std::unexpected(
        Error{ErrorCode::Damaged, "store damaged: a row at position " + std::to_string(position)});
  }
  return std::pair{static_cast<std::size_t>(position), std::string(stmt->bytes(1))};
}

// Steps only as far as the first msg-id accepted. `wanted` must not keep the view it is given,
// since SQLite may reuse that memory at the next step; the result is a copy.
std::expected<std::optional<std::string>, Error> Tables::last_send(
    const std::function<bool(std::string_view)>& wanted) {
  std::expected<Statement, Error> stmt =
      Statement::prepare(db_, "SELECT msg_id FROM own_sends ORDER BY position DESC");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  int rc = SQLITE_OK;
  while ((rc = stmt->step()) == SQLITE_ROW) {
    if (wanted(stmt->bytes(0))) return std::string(stmt->bytes(0));
  }
  if (rc != SQLITE_DONE) return std::unexpected(failure(db_, rc));
  return std::nullopt;
}

// Gaps are fine here, as delete_send leaves them: positions 0, 2, 5 give three sends and a next
// position of 6, and no sends give 0. Ids are appended to what `ids` already holds, and some may
// have been added when an error is returned; `next_position` is written only on success.
std::expected<std::vector<std::string>, Error> Tables::sends(std::int64_t* next_position,
                                                             std::vector<std::uint64_t>* ids) {
  std::vector<std::string> sends;
  std::int64_t next = 0;
  int rc = SQLITE_OK;
  {
    const ResetOnExit reset(select_sends_);
    while ((rc = select_sends_.step()) == SQLITE_ROW) {
      const std::int64_t position = select_sends_.integer(0);
      // Rows come in ascending order and next starts at 0, so this catches a negative first
      // position.
      if (position < next) {
        return std::unexpected(Error{
            ErrorCode::Damaged, "store damaged: a send at position " + std::to_string(position)});
      }
      next = position + 1;
      sends.emplace_back(select_sends_.bytes(1));
      if (ids != nullptr) ids->push_back(unstored(select_sends_.integer(2)));
    }
  }
  if (rc != SQLITE_DONE) return std::unexpected(failure(db_, rc));
  if (next_position != nullptr) *next_position = next;
  return sends;
}

// IMMEDIATE takes the write lock at once, so a lock held elsewhere makes this call fail rather
// than a later write.
std::expected<void, Error> Tables::begin() {
  // A rollback that failed (memory running out in it) may have left a transaction open: it
  // is undone before a new one begins.
  rollback();
  return run(begin_);
}

std::expected<void, Error> Tables::commit() { return run(commit_); }

// Autocommit is off (0) only inside a transaction, so without one this does nothing. Its result is
// dropped; begin tries again if the transaction is still open.
void Tables::rollback() noexcept {
  if (sqlite3_get_autocommit(db_) == 0) (void)run_to_end(rollback_);
}

// The index serves both sides: rows[i] is written at position i, so index 5 and count 2 write
// rows[5] and rows[6]. The span must therefore reach index + count.
std::expected<void, Error> Tables::insert_rows(std::span<const Row> rows, std::size_t index,
                                               std::size_t count, const RowIdOf& id_of) {
  for (std::size_t i = index; i < index + count; ++i) {
    if (auto done = run(insert_row_, signed_of(i), rows[i].text(), stored(row_id(id_of, i))); !done)
      return done;
  }
  return {};
}

// An UPDATE that matches no row still ends in SQLITE_DONE, so a position without a row is passed
// over silently; the caller must know that the rows exist.
std::expected<void, Error> Tables::update_rows(std::span<const Row> rows, std::size_t index,
                                               std::size_t count, const RowIdOf& id_of) {
  for (std::size_t i = index; i < index + count; ++i) {
    if (auto done = run(update_row_, signed_of(i), rows[i].text(), stored(row_id(id_of, i))); !done)
      return done;
  }
  return {};
}

// The end is exclusive: index 2 and count 3 delete positions 2, 3 and 4, and count 0 deletes
// nothing.
std::expected<void, Error> Tables::delete_rows(std::size_t index, std::size_t count) {
  return run(delete_rows_, signed_of(index), signed_of(index + count));
}

// For from = 3 and by = 2, row 3 is parked at -1 - 5 = -6 and comes back as -1 + 6 = 5. `from +
// by` must not be below 0: a target of -1 would park at 0, which the second step does not pick up.
// If that step fails, the rows stay at negative positions until the caller rolls back.
std::expected<void, Error> Tables::shift_rows(std::size_t from, std::int64_t by) {
  if (auto done = run(park_rows_, signed_of(from), by); !done) return done;
  return run(unpark_rows_);
}

std::expected<void, Error> Tables::delete_all_rows() { return run(delete_all_rows_); }

std::expected<void, Error> Tables::set_version(std::uint64_t version) {
  // The 64 bits as SQLite's signed integer; read back the same way.
  return run(update_version_, static_cast<std::int64_t>(version));
}

// One UPDATE sets both columns, whereas set_version leaves the item counter as it is.
std::expected<void, Error> Tables::set_state(std::uint64_t version, std::uint64_t next_item_id) {
  return run(update_state_, stored(version), stored(next_item_id));
}

// The old sends go first, so that their positions do not collide with the new ones. Numbering
// restarts at 0, which closes gaps: sends at 0, 2, 5 written back stand at 0, 1, 2.
std::expected<void, Error> Tables::replace_sends(std::span<const std::string> sends,
                                                 const SendIdOf& id_of) {
  if (auto done = run(delete_sends_); !done) return done;
  for (std::size_t i = 0; i < sends.size(); ++i) {
    const std::string_view msg_id = sends[i];
    if (auto done = run(insert_send_, signed_of(i), msg_id, stored(send_id(id_of, msg_id)));
        !done) {
      return done;
    }
  }
  return {};
}

std::expected<void, Error> Tables::insert_send(std::int64_t position, std::string_view msg_id,
                                               std::uint64_t item_id) {
  return run(insert_send_, position, msg_id, stored(item_id));
}

// Deleting a msg-id that is not noted succeeds and changes nothing. The other sends keep their
// positions.
std::expected<void, Error> Tables::delete_send(std::string_view msg_id) {
  return run(delete_send_, msg_id);
}

// An absent key gives nullopt, while a key stored with empty bytes gives an empty string.
std::expected<std::optional<std::string>, Error> Tables::value(std::string_view key) {
  std::optional<std::string> value;
  int rc = SQLITE_OK;
  {
    const ResetOnExit reset(select_value_);
    rc = select_value_.bind(1, key);
    if (rc == SQLITE_OK) rc = select_value_.step();
    if (rc == SQLITE_ROW) {
      value.emplace(select_value_.bytes(0));
      // Stepping past the row makes a found key end in SQLITE_DONE just as an absent one does, so
      // the single check below covers both, and a failed bind too.
      rc = select_value_.step();
    }
  }
  if (rc != SQLITE_DONE) return std::unexpected(failure(db_, rc));
  return value;
}

// count(*) yields one row even for an empty table, so anything but SQLITE_ROW is a failure.
std::expected<std::size_t, Error> Tables::value_count() {
  const ResetOnExit reset(count_values_);
  const int rc = count_values_.step();
  if (rc != SQLITE_ROW) return std::unexpected(failure(db_, rc));
  return static_cast<std::size_t>(count_values_.integer(0));
}

// The statement's ON CONFLICT clause relies on app_values.key being unique; without that
// constraint, prepare already refuses the store.
std::expected<void, Error> Tables::set_value(std::string_view key, std::string_view bytes) {
  return run(upsert_value_, key, bytes);
}

}  // namespace link_store::detail
