// ViewStore: opening a file as a store, loading the view, saving it change by change.
#include "link_store/store.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "changes.hpp"
#include "guard.hpp"
#include "schema.hpp"
#include "sqlite.hpp"
#include "tables.hpp"

namespace link_store {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Row;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;

namespace {

// A file held as a store: its connection and statements, and what it holds.
struct Held {
  detail::Connection db;
  detail::Tables tables;
  // What the file holds, kept here so that a save can tell what differs without reading.
  std::size_t saved_rows = 0;
  std::uint64_t version = 0;
  std::vector<std::string> sends;
};

Error moved_from() { return {ErrorCode::Failed, "store error: the store was moved from"}; }

// A transaction that rolls back unless it was committed, also when an exception leaves.
class Transaction {
 public:
  explicit Transaction(detail::Tables& tables) : tables_(tables) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (!committed_) tables_.rollback();
  }

  [[nodiscard]] std::expected<void, Error> commit() {
    std::expected<void, Error> done = tables_.commit();
    committed_ = done.has_value();
    return done;
  }

 private:
  detail::Tables& tables_;
  bool committed_ = false;
};

// Before a refused file's connection closes: a write-ahead log that was beside the file
// stays as it was (closing would copy it into the file); an empty one this connection
// made is removed by the close, which then has nothing to copy.
void leave_as_found(const detail::Connection& db, const fs::path& file) {
  fs::path log = file;
  log += "-wal";
  std::error_code error;
  const std::uintmax_t size = fs::file_size(log, error);
  if (!error && size > 0) {
    int set = 0;
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
  }
}

// Opens an existing file whose header looks like a store, takes it for this connection
// alone, and checks it.
std::expected<Held, Error> hold(const fs::path& file) {
  const std::string name = detail::sqlite_name(file);
  sqlite3* raw = nullptr;
  // No SQLITE_OPEN_CREATE: the file exists, and a file removed meanwhile is not made again.
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr);
  detail::Connection db(raw);
  if (rc != SQLITE_OK) return std::unexpected(detail::failure(raw, rc));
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
  // it closes; every other open fails with SQLITE_BUSY, in this process or another. That
  // first access reads the marks of a store: a file of another application must be refused
  // before the switch to WAL mode, which would write its header.
  std::expected<std::string, Error> locking =
      detail::query_text(raw, "PRAGMA locking_mode=EXCLUSIVE");
  if (!locking) return refuse(std::move(locking).error());
  if (auto marked = detail::check_marks(raw); !marked) return refuse(std::move(marked).error());
  std::expected<std::string, Error> mode = detail::query_text(raw, "PRAGMA journal_mode=WAL");
  if (!mode) return refuse(std::move(mode).error());
  if (*mode != "wal") {
    return refuse({ErrorCode::NotWritable,
                   "store not writable: no write-ahead log can be kept beside the file"});
  }
  if (auto done = detail::execute(raw, "PRAGMA synchronous=FULL"); !done) {
    return refuse(std::move(done).error());
  }
  if (auto checked = detail::check_and_migrate(raw); !checked)
    return refuse(std::move(checked).error());

  std::expected<detail::Tables, Error> tables = detail::Tables::prepare(raw);
  if (!tables) return refuse(std::move(tables).error());
  std::expected<std::size_t, Error> rows = tables->row_count();
  if (!rows) return refuse(std::move(rows).error());
  std::expected<std::uint64_t, Error> version = tables->version();
  if (!version) return refuse(std::move(version).error());
  std::expected<std::vector<std::string>, Error> sends = tables->sends();
  if (!sends) return refuse(std::move(sends).error());
  return Held{.db = std::move(db),
              .tables = std::move(*tables),
              .saved_rows = *rows,
              .version = *version,
              .sends = std::move(*sends)};
}

// Writes the changes, in order, as operations on row positions; `rows` are the view's.
std::expected<void, Error> write_changes(detail::Tables& tables, const RowChanges& changes,
                                         std::span<const Row> rows, std::size_t saved_rows) {
  std::size_t count = saved_rows;
  for (const RowChange& change : changes) {
    const std::size_t end = change.index + change.count;
    const auto by = static_cast<std::int64_t>(change.count);
    std::expected<void, Error> done;
    switch (change.kind) {
      case RowChange::Kind::Reset:
        done = tables.delete_all_rows();
        if (done) done = tables.insert_rows(rows, 0, change.count);
        count = change.count;
        break;
      case RowChange::Kind::Removed:
        done = tables.delete_rows(change.index, change.count);
        if (done && end < count) done = tables.shift_rows(end, -by);
        count -= change.count;
        break;
      case RowChange::Kind::Inserted:
        if (change.index < count) done = tables.shift_rows(change.index, by);
        if (done) done = tables.insert_rows(rows, change.index, change.count);
        count += change.count;
        break;
      case RowChange::Kind::Changed:
        done = tables.update_rows(rows, change.index, change.count);
        break;
    }
    if (!done) return done;
  }
  return {};
}

}  // namespace

struct ViewStore::State : Held {
  explicit State(Held&& held) noexcept : Held(std::move(held)) {}
};

ViewStore::ViewStore(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ViewStore::ViewStore(ViewStore&& other) noexcept = default;
ViewStore& ViewStore::operator=(ViewStore&& other) noexcept = default;
ViewStore::~ViewStore() = default;

std::expected<ViewStore, Error> ViewStore::open(const fs::path& file) {
  return detail::guarded([&]() -> std::expected<ViewStore, Error> {
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    if (error) return std::unexpected(Error{ErrorCode::Failed, "store error: " + error.message()});
    const fs::file_status status = fs::status(absolute, error);
    if (status.type() == fs::file_type::not_found) {
      if (auto made = detail::create_store(absolute); !made) return std::unexpected(made.error());
    } else if (error) {
      return std::unexpected(Error{ErrorCode::Failed, "store error: " + error.message()});
    }
    if (auto kind = detail::inspect_file(absolute); !kind) return std::unexpected(kind.error());
    std::expected<Held, Error> held = hold(absolute);
    if (!held) return std::unexpected(std::move(held).error());
    return ViewStore(std::make_unique<State>(std::move(*held)));
  });
}

std::expected<DigestView, Error> ViewStore::load() const {
  return detail::guarded([&]() -> std::expected<DigestView, Error> {
    if (!state_) return std::unexpected(moved_from());
    std::expected<detail::SavedView, Error> saved = state_->tables.read_all();
    if (!saved) return std::unexpected(std::move(saved).error());
    std::expected<DigestView, std::string> view =
        DigestView::restore(saved->rows, saved->version, saved->sends);
    if (!view) {
      // Rows that do not read are damage; memory running out on the way is not.
      if (link_client::digest::error_kind(view.error()) ==
          link_client::digest::ErrorKind::OutOfMemory) {
        return std::unexpected(Error{ErrorCode::OutOfMemory, "store error: out of memory"});
      }
      return std::unexpected(Error{ErrorCode::Damaged, "store damaged: " + view.error()});
    }
    return std::move(*view);
  });
}

std::expected<void, Error> ViewStore::save(const DigestView& view, const RowChanges& changes) {
  return detail::guarded([&]() -> std::expected<void, Error> {
    if (!state_) return std::unexpected(moved_from());
    State& state = *state_;
    const std::span<const Row> rows = view.turns();
    if (std::optional<std::string> misfit =
            detail::change_misfit(changes, state.saved_rows, rows.size())) {
      return std::unexpected(Error{ErrorCode::Failed, "changes do not fit the store: " + *misfit});
    }
    std::vector<std::string> sends = view.own_sends();
    const bool new_version = view.version() != state.version;
    const bool new_sends = sends != state.sends;
    // An idle resync: no transaction, not a byte written.
    if (changes.empty() && !new_version && !new_sends) return {};

    Transaction transaction(state.tables);
    if (auto begun = state.tables.begin(); !begun) return begun;
    if (auto done = write_changes(state.tables, changes, rows, state.saved_rows); !done) {
      return done;
    }
    if (new_version) {
      if (auto done = state.tables.set_version(view.version()); !done) return done;
    }
    if (new_sends) {
      if (auto done = state.tables.replace_sends(sends); !done) return done;
    }
    if (auto done = transaction.commit(); !done) return done;
    state.saved_rows = rows.size();
    state.version = view.version();
    state.sends = std::move(sends);
    return {};
  });
}

std::expected<void, Error> ViewStore::save_all(const DigestView& view) {
  return detail::guarded([&]() -> std::expected<void, Error> {
    if (!state_) return std::unexpected(moved_from());
    State& state = *state_;
    const std::span<const Row> rows = view.turns();
    std::vector<std::string> sends = view.own_sends();

    Transaction transaction(state.tables);
    if (auto begun = state.tables.begin(); !begun) return begun;
    if (auto done = state.tables.delete_all_rows(); !done) return done;
    if (auto done = state.tables.insert_rows(rows, 0, rows.size()); !done) return done;
    if (auto done = state.tables.set_version(view.version()); !done) return done;
    if (auto done = state.tables.replace_sends(sends); !done) return done;
    if (auto done = transaction.commit(); !done) return done;
    state.saved_rows = rows.size();
    state.version = view.version();
    state.sends = std::move(sends);
    return {};
  });
}

}  // namespace link_store
