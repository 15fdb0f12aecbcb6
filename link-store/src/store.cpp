// ViewStore: opening a file as a store, loading the view, saving what changed.
#include "link_store/store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "difference.hpp"
#include "file_identity.hpp"
#include "guard.hpp"
#include "open_with_vfs.hpp"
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

// A store file held by this connection alone (see hold()): the connection, and the tables'
// statements prepared on it.
struct HeldFile {
  detail::Connection db;
  detail::Tables tables;
};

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

// The room the write-ahead log keeps to (see store_pragmas' journal_size_limit).
constexpr std::size_t log_room = std::size_t{4} << 20;

// What the file holds, as of the last commit or load, so that a save can tell what differs
// without reading the file or the rows' text.
struct Knowledge {
  std::vector<std::uint64_t> row_ids;  // the identity of each saved row (Row::identity)
  std::uint64_t version = 0;
  std::uint64_t next_item_id = 0;  // the counter of item ids
  std::vector<std::string> sends;
  std::int64_t next_send_position = 0;  // where the next send noted goes in the table
  DigestView::Mark mark;                // the view's, when it was saved or loaded
};

// An app value staged for the next save; `new_key` when the file has none under its key.
struct StagedValue {
  std::string bytes;
  bool new_key = false;
};

using SendChanges = std::vector<std::pair<std::string, bool>>;

Error moved_from() { return {ErrorCode::Failed, "store error: the store was moved from"}; }

Error file_moved() {
  return {ErrorCode::Moved,
          "store file moved: the file at the store's path is no longer the one it opened (moved, "
          "deleted or replaced); nothing more is saved"};
}

// Where a held store's file is, and which files those were when it was opened.
struct Place {
  Place(const fs::path& file, sqlite3* db)
      : path(file),
        log_path(fs::path(file) += "-wal"),
        identity(detail::held_identity(db, file)),
        log_identity(detail::identity_at(log_path)) {}
  fs::path path;
  fs::path log_path;
  std::optional<detail::FileIdentity> identity;      // absent: gone already when opened
  std::optional<detail::FileIdentity> log_identity;  // the write-ahead log's
};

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
std::expected<HeldFile, Error> hold(const fs::path& file, const char* vfs) {
  const std::string name = detail::sqlite_name(file);
  sqlite3* raw = nullptr;
  // No SQLITE_OPEN_CREATE: the file exists, and a file removed meanwhile is not made again.
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, vfs);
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
  // it closes; every other open fails with SQLITE_BUSY, in this process or another. Then
  // everything this open relies on is checked before its first write (the switch to WAL
  // mode writes the header, a migration the tables), so that a file it refuses is left as
  // it was: the marks of a store, the whole file when it is not in WAL mode, and the
  // statements of the current schema prepared, or what the migrations need of an older one.
  std::expected<std::string, Error> locking =
      detail::query_text(raw, "PRAGMA locking_mode=EXCLUSIVE");
  if (!locking) return refuse(std::move(locking).error());
  const std::expected<std::int64_t, Error> version = detail::check_marks(raw);
  if (!version) return refuse(version.error());
  const std::expected<bool, Error> in_wal_mode = detail::is_in_wal_mode(raw);
  if (!in_wal_mode) return refuse(in_wal_mode.error());
  if (!*in_wal_mode) {
    if (auto whole = detail::check_whole(raw); !whole) return refuse(std::move(whole).error());
  }
  std::optional<detail::Tables> tables;
  if (*version == detail::schema_version) {
    std::expected<detail::Tables, Error> prepared = detail::Tables::prepare(raw);
    if (!prepared) return refuse(std::move(prepared).error());
    tables.emplace(std::move(*prepared));
  } else if (auto applies = detail::check_migrations_apply(raw, *version); !applies) {
    return refuse(std::move(applies).error());
  }
  if (!*in_wal_mode) {
    if (auto switched = detail::switch_to_wal(raw); !switched)
      return refuse(std::move(switched).error());
  }
  // A commit returns once its log frames are synced: a save that reported success survives
  // a power cut. The log is copied into the file once it holds 128 pages (2 MiB), leaving
  // room below 4 MiB for the save that crosses that mark; after a larger save, the log
  // file is cut back to 4 MiB when the next save starts it again from the top (SQLite's
  // own defaults, 1000 pages and no limit, let it stand at 16 MiB, or at the size of the
  // largest save, until the store closes).
  if (auto done = detail::execute(raw, store_pragmas); !done)
    return refuse(std::move(done).error());
  if (!tables) {
    // The statements are prepared on the migrated schema before it is committed.
    const auto prepare = [&]() -> std::expected<void, Error> {
      std::expected<detail::Tables, Error> prepared = detail::Tables::prepare(raw);
      if (!prepared) return std::unexpected(std::move(prepared).error());
      tables.emplace(std::move(*prepared));
      return {};
    };
    if (auto migrated = detail::migrate(raw, *version, prepare); !migrated) {
      tables.reset();
      return refuse(std::move(migrated).error());
    }
  }
  // Prepared above, or by the migration that succeeded.
  if (!tables) return refuse(Error{ErrorCode::Failed, "store error: internal error"});
  // Nothing more is read: what the store holds is learnt by the first load (and damage in
  // the rows found there), or rewritten whole by a first save.
  return HeldFile{.db = std::move(db), .tables = std::move(*tables)};
}

// hold(), tried again a few times after "store in use". Two opens of one file at the same
// moment can each take the file's shared lock, then each fail to make it exclusive, and
// both would be refused; a refused open lets go of the file at once, so after a pause of
// random length one of them gets it. A store that another ViewStore holds is refused after
// the last try, some 10 ms after the first.
std::expected<HeldFile, Error> hold_when_free(const fs::path& file, const char* vfs) {
  constexpr int tries = 6;
  std::expected<HeldFile, Error> held = hold(file, vfs);
  std::optional<std::minstd_rand> random;
  for (int tried = 1; tried < tries && !held && held.error().code == ErrorCode::InUse; ++tried) {
    if (!random) random.emplace(std::random_device()());
    const auto pause = std::chrono::microseconds(500 + (*random)() % 3000);
    std::this_thread::sleep_for(pause);
    held = hold(file, vfs);
  }
  return held;
}

bool same_row(const Row& row, std::uint64_t saved) {
  return row.identity() != 0 && row.identity() == saved;
}

// Writes the view's `rows` where the saved rows, of identities `known`, differ from them as
// `difference` says: in place where the counts allow, only the rows of another identity;
// then the rows removed or inserted, the saved rows after them moved.
std::expected<void, Error> write_rows(detail::Tables& tables, std::span<const Row> rows,
                                      std::span<const std::uint64_t> known,
                                      const detail::RowDifference& difference,
                                      const detail::RowIdOf& id_of) {
  const std::size_t first = difference.first;
  const std::size_t removed = difference.saved_end - first;
  const std::size_t inserted = difference.view_end - first;
  const std::size_t at = first + std::min(removed, inserted);
  for (std::size_t i = first; i < at;) {
    if (same_row(rows[i], known[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < at && !same_row(rows[end], known[end])) ++end;
    if (auto done = tables.update_rows(rows, i, end - i, id_of); !done) return done;
    i = end;
  }
  const bool rows_after = difference.saved_end < known.size();
  if (removed > inserted) {
    const std::size_t count = removed - inserted;
    if (auto done = tables.delete_rows(at, count); !done) return done;
    if (rows_after)
      return tables.shift_rows(difference.saved_end, -static_cast<std::int64_t>(count));
  } else if (inserted > removed) {
    const std::size_t count = inserted - removed;
    if (rows_after) {
      if (auto done = tables.shift_rows(difference.saved_end, static_cast<std::int64_t>(count));
          !done)
        return done;
    }
    return tables.insert_rows(rows, at, count, id_of);
  }
  return {};
}

// The same edits on the identities; `known` has room for them (nothing is allocated).
void follow(std::vector<std::uint64_t>& known, std::span<const Row> rows,
            const detail::RowDifference& difference) noexcept {
  const std::size_t first = difference.first;
  const std::size_t removed = difference.saved_end - first;
  const std::size_t inserted = difference.view_end - first;
  const auto at = known.begin() + static_cast<std::ptrdiff_t>(first + std::min(removed, inserted));
  if (removed > inserted) {
    known.erase(at, at + static_cast<std::ptrdiff_t>(removed - inserted));
  } else if (inserted > removed) {
    known.insert(at, inserted - removed, 0);
  }
  for (std::size_t i = first; i < first + inserted; ++i) known[i] = rows[i].identity();
}

}  // namespace

// An open store: the file it holds, what it knows the file holds, and the values staged for
// the next save.
struct ViewStore::State {
  State(HeldFile&& held, Place&& where) noexcept : file(std::move(held)), place(std::move(where)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  State(State&&) = delete;
  State& operator=(State&&) = delete;
  // A file moved away since the last save is let go of before the connection closes: the
  // close would leave the log beside the path.
  ~State() { (void)still_in_place(); }

  // Whether the file is still at its path; once it is not, never again (see let_go).
  [[nodiscard]] bool still_in_place() noexcept {
    if (!moved && !(place.identity && detail::still_at(place.path, *place.identity))) let_go();
    return !moved;
  }

  // The file is no longer at its path: SQLite neither copies the log into the file nor
  // removes it when a moved file's connection closes, and the next open of whatever is at
  // the path then would take the log for its own. So what was committed is copied from the
  // log into this store's own file now, wherever that is (nothing is written to the path),
  // and the log beside the path, when it is still this store's, is removed.
  void let_go() noexcept {
    moved = true;
    (void)sqlite3_wal_checkpoint_v2(file.db.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                    nullptr);
    if (place.log_identity && detail::identity_at(place.log_path) == place.log_identity) {
      std::error_code ignored;
      fs::remove(place.log_path, ignored);
    }
  }

  // After a save that may have grown the log past its room (SQLite cuts the log file back
  // only when the next save starts it again): what it holds copied into the file and the log
  // cut back now, so that it stays within its room after every save. Should that fail, the
  // next save cuts it back instead.
  void cut_back_log() noexcept {
    (void)sqlite3_wal_checkpoint_v2(file.db.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                    nullptr);
  }

  HeldFile file;
  Place place;
  bool moved = false;  // the file is no longer at its path: no save writes again
  // Absent until the first load or save, and after a commit whose outcome is not known:
  // the next save then rewrites everything.
  std::optional<Knowledge> known;
  std::map<std::string, StagedValue, std::less<>> staged;
  std::size_t new_keys = 0;  // staged values under keys the file has none for
};

ViewStore::ViewStore(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ViewStore::ViewStore(ViewStore&& other) noexcept = default;
ViewStore& ViewStore::operator=(ViewStore&& other) noexcept = default;
ViewStore::~ViewStore() = default;

std::expected<ViewStore, Error> ViewStore::open(const fs::path& file) {
  return detail::Opener::open(file, nullptr);
}

std::expected<ViewStore, Error> detail::Opener::open(const fs::path& file, const char* vfs) {
  return detail::guarded([&]() -> std::expected<ViewStore, Error> {
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    if (error) return std::unexpected(Error{ErrorCode::Failed, "store error: " + error.message()});
    const fs::file_status status = fs::status(absolute, error);
    if (status.type() == fs::file_type::not_found) {
      if (auto made = detail::create_store(absolute, vfs); !made)
        return std::unexpected(made.error());
    } else if (error) {
      return std::unexpected(Error{ErrorCode::Failed, "store error: " + error.message()});
    }
    if (auto kind = detail::inspect_file(absolute); !kind) return std::unexpected(kind.error());
    std::expected<HeldFile, Error> held = hold_when_free(absolute, vfs);
    if (!held) return std::unexpected(std::move(held).error());
    detail::remove_stale_temporaries(absolute);
    Place place(absolute, held->db.get());
    return ViewStore(std::make_unique<ViewStore::State>(std::move(*held), std::move(place)));
  });
}

std::expected<DigestView, Error> ViewStore::load() const { return load_with(nullptr); }

std::expected<DigestView, Error> ViewStore::load(SavedIds& ids) const { return load_with(&ids); }

std::expected<DigestView, Error> ViewStore::load_with(SavedIds* ids) const {
  return detail::guarded([&]() -> std::expected<DigestView, Error> {
    if (!state_) return std::unexpected(moved_from());
    std::expected<detail::SavedView, Error> saved = state_->file.tables.read_all();
    if (!saved) return std::unexpected(std::move(saved).error());
    std::expected<DigestView, link_client::digest::Error> view =
        DigestView::restore(saved->rows, saved->version, saved->sends);
    if (!view) {
      // Rows that do not read are damage; memory running out on the way is not.
      switch (view.error().code) {
        case link_client::digest::ErrorCode::BadDocument: break;
        case link_client::digest::ErrorCode::OutOfMemory:
          return std::unexpected(Error{ErrorCode::OutOfMemory, "store error: out of memory"});
        case link_client::digest::ErrorCode::Internal:
          return std::unexpected(Error{ErrorCode::Failed, "store error: " + view.error().message});
      }
      return std::unexpected(Error{ErrorCode::Damaged, "store damaged: " + view.error().message});
    }
    // What the view just loaded holds is what the file holds.
    Knowledge known;
    known.version = saved->version;
    known.next_item_id = saved->next_item_id;
    known.sends = std::move(saved->sends);
    known.next_send_position = saved->next_send_position;
    known.mark = view->mark();
    known.row_ids.reserve(view->turns().size());
    for (const Row& row : view->turns()) known.row_ids.push_back(row.identity());
    if (ids != nullptr) {
      // Swapped in once nothing can fail any more.
      SavedIds read{.rows = std::move(saved->row_ids),
                    .sends = std::move(saved->send_ids),
                    .next = saved->next_item_id};
      std::swap(*ids, read);
    }
    state_->known = std::move(known);
    return std::move(*view);
  });
}

std::expected<DigestView, Error> ViewStore::load(RowChanges& changes) const {
  changes.clear();
  std::expected<DigestView, Error> view = load();
  if (view) {
    const RowChange reset{
        .kind = RowChange::Kind::Reset, .index = 0, .count = view->turns().size()};
    if (auto added = detail::guarded([&]() -> std::expected<void, Error> {
          changes.push_back(reset);
          return {};
        });
        !added)
      return std::unexpected(std::move(added).error());
  }
  return view;
}

std::expected<void, Error> ViewStore::set_value(std::string_view key, std::string_view bytes) {
  const AppValue value{.key = key, .bytes = bytes};
  return set_values(std::span(&value, 1));
}

std::expected<void, Error> ViewStore::set_values(std::span<const AppValue> values) {
  return detail::guarded([&]() -> std::expected<void, Error> {
    if (!state_) return std::unexpected(moved_from());
    State& state = *state_;
    for (const AppValue& value : values) {
      if (value.key.empty() || value.key.size() > max_key_bytes) {
        return std::unexpected(
            Error{ErrorCode::Failed, "store error: an app value's key must be 1 to " +
                                         std::to_string(max_key_bytes) + " bytes"});
      }
      if (value.bytes.size() > max_value_bytes) {
        return std::unexpected(Error{ErrorCode::Failed, "store error: an app value holds at most " +
                                                            std::to_string(max_value_bytes) +
                                                            " bytes"});
      }
    }
    // Everything the call stages is made aside first; the staged values change only once
    // nothing can fail any more.
    using Staged = std::map<std::string, StagedValue, std::less<>>;
    Staged fresh;  // keys not staged before
    std::vector<std::pair<Staged::iterator, std::string>> restaged;
    std::size_t new_keys = 0;
    std::optional<std::size_t> count;
    for (const AppValue& value : values) {
      if (const auto staged = state.staged.find(value.key); staged != state.staged.end()) {
        restaged.emplace_back(staged, std::string(value.bytes));
        continue;
      }
      if (const auto made = fresh.find(value.key); made != fresh.end()) {
        made->second.bytes.assign(value.bytes);
        continue;
      }
      std::expected<std::optional<std::string>, Error> saved = state.file.tables.value(value.key);
      if (!saved) return std::unexpected(std::move(saved).error());
      const bool new_key = !saved->has_value();
      if (new_key) {
        if (!count) {
          std::expected<std::size_t, Error> counted = state.file.tables.value_count();
          if (!counted) return std::unexpected(std::move(counted).error());
          count = *counted;
        }
        if (*count + state.new_keys + new_keys >= max_values) {
          return std::unexpected(Error{
              ErrorCode::Failed,
              "store error: a store holds at most " + std::to_string(max_values) + " app values"});
        }
        ++new_keys;
      }
      fresh.emplace(std::string(value.key),
                    StagedValue{.bytes = std::string(value.bytes), .new_key = new_key});
    }
    // Nothing from here on allocates: bytes are swapped in, nodes moved over.
    for (auto& [staged, bytes] : restaged) staged->second.bytes.swap(bytes);
    while (!fresh.empty()) state.staged.insert(fresh.extract(fresh.begin()));
    state.new_keys += new_keys;
    return {};
  });
}

std::expected<std::optional<std::string>, Error> ViewStore::value(std::string_view key) const {
  return detail::guarded([&]() -> std::expected<std::optional<std::string>, Error> {
    if (!state_) return std::unexpected(moved_from());
    if (const auto staged = state_->staged.find(key); staged != state_->staged.end()) {
      return staged->second.bytes;
    }
    return state_->file.tables.value(key);
  });
}

std::expected<ViewStore::Glance, Error> ViewStore::glance() const {
  return detail::guarded([&]() -> std::expected<Glance, Error> {
    if (!state_) return std::unexpected(moved_from());
    Glance glance;
    auto last = state_->file.tables.last_row();
    if (!last) return std::unexpected(std::move(last).error());
    if (*last) {
      glance.rows = (*last)->first + 1;
      glance.last_row = std::move((*last)->second);
    }
    std::expected<std::uint64_t, Error> version = state_->file.tables.version();
    if (!version) return std::unexpected(std::move(version).error());
    glance.version = *version;
    return glance;
  });
}

std::expected<std::optional<std::string>, Error> ViewStore::last_send(
    const std::function<bool(std::string_view)>& wanted) const {
  return detail::guarded([&]() -> std::expected<std::optional<std::string>, Error> {
    if (!state_) return std::unexpected(moved_from());
    return state_->file.tables.last_send(wanted);
  });
}

std::expected<void, Error> ViewStore::save(const DigestView& view) {
  return save_with(view, nullptr);
}

std::expected<void, Error> ViewStore::save(const DigestView& view, const ItemIds& ids) {
  return save_with(view, &ids);
}

std::expected<void, Error> ViewStore::save_with(const DigestView& view, const ItemIds* ids) {
  return detail::guarded([&]() -> std::expected<void, Error> {
    if (!state_) return std::unexpected(moved_from());
    State& state = *state_;
    if (!state.still_in_place()) return std::unexpected(file_moved());
    const std::span<const Row> rows = view.turns();
    // With nothing known of the file, everything is rewritten: its rows are taken as none.
    const bool rewrite = !state.known.has_value();
    const std::span<const std::uint64_t> known_ids =
        rewrite ? std::span<const std::uint64_t>() : state.known->row_ids;
    const std::size_t start =
        rewrite ? 0 : view.first_row_changed_since(state.known->mark).value_or(0);
    const detail::RowDifference difference = detail::row_difference(known_ids, rows, start);
    const bool new_rows =
        difference.first != difference.saved_end || difference.first != difference.view_end;
    const bool new_version = rewrite || view.version() != state.known->version;
    // Without ids, the counter stays as the file holds it.
    const std::uint64_t next_item_id =
        ids != nullptr ? ids->next : (rewrite ? 0 : state.known->next_item_id);
    const bool new_counter =
        ids != nullptr && (rewrite || next_item_id != state.known->next_item_id);
    // The sends noted and forgotten since, one row each; or, when the view cannot tell, all
    // of them compared and, when they differ, rewritten.
    std::optional<SendChanges> send_changes;
    if (!rewrite) send_changes = view.sends_changed_since(state.known->mark);
    std::vector<std::string> sends;
    if (!send_changes) sends = view.own_sends();
    const bool new_sends =
        send_changes ? !send_changes->empty() : rewrite || sends != state.known->sends;
    if (!rewrite && !new_rows && !new_version && !new_counter && !new_sends &&
        state.staged.empty()) {
      // Nothing differs: no transaction, not a byte written.
      state.known->mark = view.mark();
      return {};
    }

    // What will be known once committed, made before the commit so that nothing can fail
    // after it.
    std::optional<Knowledge> next;
    if (rewrite) {
      next.emplace();
      next->row_ids.reserve(rows.size());
    } else {
      if (difference.view_end > difference.saved_end) {
        state.known->row_ids.reserve(state.known->row_ids.size() + difference.view_end -
                                     difference.saved_end);
      }
      if (send_changes)
        state.known->sends.reserve(state.known->sends.size() + send_changes->size());
    }
    std::int64_t next_send_position = rewrite ? 0 : state.known->next_send_position;

    // A save that may leave more in the log than its room (see cut_back_log).
    std::size_t bytes = 0;
    for (std::size_t i = difference.first; i < difference.view_end; ++i) {
      bytes += rows[i].text().size();
    }
    for (const auto& [key, staged] : state.staged) bytes += staged.bytes.size();
    const bool large = rewrite || bytes > log_room / 2 ||
                       difference.saved_end - difference.first > log_room / 1024;

    Transaction transaction(state.file.tables);
    if (auto begun = state.file.tables.begin(); !begun) return begun;
    if (rewrite) {
      if (auto done = state.file.tables.delete_all_rows(); !done) return done;
    }
    // The reserve above may have moved the known identities: a fresh span over them.
    const std::span<const std::uint64_t> known_now =
        rewrite ? std::span<const std::uint64_t>() : state.known->row_ids;
    const ItemIds no_ids;
    const ItemIds& given = ids != nullptr ? *ids : no_ids;
    if (auto done = write_rows(state.file.tables, rows, known_now, difference, given.row); !done)
      return done;
    if (new_counter) {
      if (auto done = state.file.tables.set_state(view.version(), next_item_id); !done) return done;
    } else if (new_version) {
      if (auto done = state.file.tables.set_version(view.version()); !done) return done;
    }
    if (send_changes) {
      for (const auto& [msg_id, noted] : *send_changes) {
        auto done = noted ? state.file.tables.insert_send(next_send_position++, msg_id,
                                                          given.send ? given.send(msg_id) : 0)
                          : state.file.tables.delete_send(msg_id);
        if (!done) return done;
      }
    } else if (new_sends) {
      if (auto done = state.file.tables.replace_sends(sends, given.send); !done) return done;
      next_send_position = static_cast<std::int64_t>(sends.size());
    }
    for (const auto& [key, staged] : state.staged) {
      if (auto done = state.file.tables.set_value(key, staged.bytes); !done) return done;
    }
    if (auto done = transaction.commit(); !done) {
      // The commit may have reached the file before its error: what it holds is not known.
      state.known.reset();
      return done;
    }
    Knowledge& known = rewrite ? *(state.known = std::move(next)) : *state.known;
    follow(known.row_ids, rows, difference);
    known.version = view.version();
    if (new_counter) known.next_item_id = next_item_id;
    if (send_changes) {
      for (auto& [msg_id, noted] : *send_changes) {
        if (noted) {
          known.sends.push_back(std::move(msg_id));
        } else {
          std::erase(known.sends, msg_id);
        }
      }
    } else if (new_sends) {
      known.sends = std::move(sends);
    }
    known.next_send_position = next_send_position;
    known.mark = view.mark();
    state.staged.clear();
    state.new_keys = 0;
    if (large) state.cut_back_log();
    return {};
  });
}

}  // namespace link_store
