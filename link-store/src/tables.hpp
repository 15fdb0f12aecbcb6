// tables.hpp: the store's tables read and written through statements prepared once.
//
// Positions in view_rows run from 0 without gaps; those in own_sends only increase, in the
// order the sends were noted. Every write is a part of a
// transaction that the caller begins and ends (begin, commit, rollback).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link_client/digest.hpp"
#include "link_store/error.hpp"
#include "sqlite.hpp"

namespace link_store::detail {

// What a store holds, as read from it.
struct SavedView {
  // Every row's text, in blocks of about 64 KiB: blocks of that size come and go from the
  // heap, where one block of megabytes would be fresh memory from the system at each load.
  std::vector<std::string> blocks;
  std::vector<std::string_view> rows;  // each row's text, in `blocks`
  std::vector<std::uint64_t> row_ids;  // each row's item id
  std::uint64_t version = 0;
  std::uint64_t next_item_id = 0;
  std::vector<std::string> sends;
  std::vector<std::uint64_t> send_ids;  // each send's item id
  std::int64_t next_send_position = 0;  // past the last send's
};

// The item id of a row written, by its position in the view (0: none); a null one gives 0.
using RowIdOf = std::function<std::uint64_t(std::size_t)>;
// The item id of a send written, by its msg-id (0: none); a null one gives 0.
using SendIdOf = std::function<std::uint64_t(std::string_view)>;

class Tables {
 public:
  // The statements of a store's tables on `db`, which must outlive them. A missing table
  // or column is "store damaged".
  [[nodiscard]] static std::expected<Tables, Error> prepare(sqlite3* db);

  // The whole store. Rows whose positions do not run 0, 1, 2, ... are "store damaged".
  [[nodiscard]] std::expected<SavedView, Error> read_all();
  // The number of rows, checked to run from position 0 without gaps.
  [[nodiscard]] std::expected<std::size_t, Error> row_count();
  [[nodiscard]] std::expected<std::uint64_t, Error> version();
  // The last row (its position and text), read alone; absent when there are no rows.
  [[nodiscard]] std::expected<std::optional<std::pair<std::size_t, std::string>>, Error> last_row();
  // The last noted send that `wanted` takes, walking back from the last noted; absent when
  // it takes none.
  [[nodiscard]] std::expected<std::optional<std::string>, Error> last_send(
      const std::function<bool(std::string_view)>& wanted);
  // The sends in the order noted, and the position past the last one and each send's item id
  // (when asked for).
  [[nodiscard]] std::expected<std::vector<std::string>, Error> sends(
      std::int64_t* next_position = nullptr, std::vector<std::uint64_t>* ids = nullptr);

  [[nodiscard]] std::expected<void, Error> begin();
  [[nodiscard]] std::expected<void, Error> commit();
  // Undoes the open transaction, if any.
  void rollback() noexcept;

  // Writes rows[index .. index + count) at positions index .., with their item ids; those
  // positions must be free.
  [[nodiscard]] std::expected<void, Error> insert_rows(
      std::span<const link_client::digest::Row> rows, std::size_t index, std::size_t count,
      const RowIdOf& id_of);
  // Overwrites the rows at positions index .. index + count with rows[index ..] and their
  // item ids.
  [[nodiscard]] std::expected<void, Error> update_rows(
      std::span<const link_client::digest::Row> rows, std::size_t index, std::size_t count,
      const RowIdOf& id_of);
  // Deletes the rows at positions index .. index + count, leaving a gap.
  [[nodiscard]] std::expected<void, Error> delete_rows(std::size_t index, std::size_t count);
  // Moves every row at position `from` or later by `by` (either way); the positions it
  // moves to must be free or moved themselves.
  [[nodiscard]] std::expected<void, Error> shift_rows(std::size_t from, std::int64_t by);
  [[nodiscard]] std::expected<void, Error> delete_all_rows();
  [[nodiscard]] std::expected<void, Error> set_version(std::uint64_t version);
  // The version and the counter of item ids together.
  [[nodiscard]] std::expected<void, Error> set_state(std::uint64_t version,
                                                     std::uint64_t next_item_id);
  // Replaces every send, with their item ids; the next position is then sends.size().
  [[nodiscard]] std::expected<void, Error> replace_sends(std::span<const std::string> sends,
                                                         const SendIdOf& id_of);
  // One send noted at `position` with its item id, or forgotten.
  [[nodiscard]] std::expected<void, Error> insert_send(std::int64_t position,
                                                       std::string_view msg_id,
                                                       std::uint64_t item_id);
  [[nodiscard]] std::expected<void, Error> delete_send(std::string_view msg_id);

  // An app value, or absent; the number of them; one written (inserted or replaced).
  [[nodiscard]] std::expected<std::optional<std::string>, Error> value(std::string_view key);
  [[nodiscard]] std::expected<std::size_t, Error> value_count();
  [[nodiscard]] std::expected<void, Error> set_value(std::string_view key, std::string_view bytes);

 private:
  explicit Tables(sqlite3* db) noexcept : db_(db) {}
  // Binds `values` to the statement's parameters in order (the first to ?1: integers as
  // std::int64_t, bytes as std::string_view) and runs it to its end. A value that does not
  // bind leaves the statement reset, ready for its next run.
  template <class... Values>
  [[nodiscard]] std::expected<void, Error> run(Statement& stmt, const Values&... values);

  sqlite3* db_ = nullptr;
  Statement begin_, commit_, rollback_;
  Statement select_rows_, count_rows_, select_version_, select_state_, select_sends_;
  Statement insert_row_, update_row_, delete_rows_, park_rows_, unpark_rows_, delete_all_rows_;
  Statement update_version_, update_state_, delete_sends_, insert_send_;
  Statement delete_send_, select_value_, count_values_, upsert_value_;
};

}  // namespace link_store::detail
