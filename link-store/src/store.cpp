// ViewStore: opening a file as a store, loading the view, saving what changed.
#include "link_store/store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "difference.hpp"
#include "guard.hpp"
#include "held_file.hpp"
#include "open_with_vfs.hpp"
#include "schema.hpp"
#include "sqlite.hpp"
#include "store_files.hpp"
#include "tables.hpp"

namespace link_store {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Row;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;

namespace {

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

using Staged = std::map<std::string, StagedValue, std::less<>>;

// What a save writes, worked out from the view and what the file is known to hold before
// anything is written.
struct SavePlan {
  bool rewrite = false;  // nothing is known of the file: everything is written again
  detail::RowDifference difference;
  // The sends noted and forgotten since, one row each; or, when the view cannot tell, all
  // of them (`sends`), compared and, when they differ, written again.
  std::optional<SendChanges> send_changes;
  std::vector<std::string> sends;
  bool new_rows = false;
  bool new_version = false;
  bool new_sends = false;
  // The counter of item ids, written when given and it differs; without ids, the file's
  // stays.
  bool new_counter = false;
  std::uint64_t next_item_id = 0;
  bool large = false;  // may leave more in the log than its room (see cut_back_log)
  bool writes_nothing = false;
};

SavePlan plan_save(const DigestView& view, const Knowledge* known, const Staged& staged,
                   const ItemIds* ids) {
  SavePlan plan;
  const std::span<const Row> rows = view.turns();
  // With nothing known of the file, its rows are taken as none.
  plan.rewrite = known == nullptr;
  const std::span<const std::uint64_t> known_ids =
      plan.rewrite ? std::span<const std::uint64_t>() : known->row_ids;
  const std::size_t start =
      plan.rewrite ? 0 : view.first_row_changed_since(known->mark).value_or(0);
  plan.difference = detail::row_difference(known_ids, rows, start);
  const detail::RowDifference& difference = plan.difference;
  plan.new_rows =
      difference.first != difference.saved_end || difference.first != difference.view_end;
  plan.new_version = plan.rewrite || view.version() != known->version;
  plan.next_item_id = ids != nullptr ? ids->next : (plan.rewrite ? 0 : known->next_item_id);
  plan.new_counter = ids != nullptr && (plan.rewrite || plan.next_item_id != known->next_item_id);
  if (!plan.rewrite) plan.send_changes = view.sends_changed_since(known->mark);
  if (!plan.send_changes) plan.sends = view.own_sends();
  plan.new_sends =
      plan.send_changes ? !plan.send_changes->empty() : plan.rewrite || plan.sends != known->sends;
  plan.writes_nothing = !plan.rewrite && !plan.new_rows && !plan.new_version && !plan.new_counter &&
                        !plan.new_sends && staged.empty();
  std::size_t bytes = 0;
  for (std::size_t i = difference.first; i < difference.view_end; ++i) {
    bytes += rows[i].text().size();
  }
  for (const auto& [key, value] : staged) bytes += value.bytes.size();
  plan.large = plan.rewrite || bytes > detail::log_room / 2 ||
               difference.saved_end - difference.first > detail::log_room / 1024;
  return plan;
}

// Room for what will be known once the save is committed, made before the commit so that
// nothing can fail after it: a new Knowledge for a rewrite, else room in the known one.
std::optional<Knowledge> make_room(Knowledge* known, const SavePlan& plan, const DigestView& view) {
  std::optional<Knowledge> next;
  if (plan.rewrite) {
    next.emplace();
    next->row_ids.reserve(view.turns().size());
    return next;
  }
  const detail::RowDifference& difference = plan.difference;
  if (difference.view_end > difference.saved_end) {
    known->row_ids.reserve(known->row_ids.size() + difference.view_end - difference.saved_end);
  }
  if (plan.send_changes) known->sends.reserve(known->sends.size() + plan.send_changes->size());
  return next;
}

// Writes the plan inside the open transaction: the rows and sends with their item ids, the
// version and the counter, and the staged values. Returns where the next send noted goes in
// the sends' table.
std::expected<std::int64_t, Error> write_save(detail::Tables& tables, const DigestView& view,
                                              const SavePlan& plan, const Knowledge* known,
                                              const Staged& staged, const ItemIds& ids) {
  std::int64_t next_send_position = plan.rewrite ? 0 : known->next_send_position;
  if (auto begun = tables.begin(); !begun) return std::unexpected(std::move(begun).error());
  if (plan.rewrite) {
    if (auto done = tables.delete_all_rows(); !done)
      return std::unexpected(std::move(done).error());
  }
  const std::span<const std::uint64_t> known_ids =
      plan.rewrite ? std::span<const std::uint64_t>() : known->row_ids;
  if (auto done = write_rows(tables, view.turns(), known_ids, plan.difference, ids.row); !done)
    return std::unexpected(std::move(done).error());
  if (plan.new_counter) {
    if (auto done = tables.set_state(view.version(), plan.next_item_id); !done)
      return std::unexpected(std::move(done).error());
  } else if (plan.new_version) {
    if (auto done = tables.set_version(view.version()); !done)
      return std::unexpected(std::move(done).error());
  }
  if (plan.send_changes) {
    for (const auto& [msg_id, noted] : *plan.send_changes) {
      auto done =
          noted ? tables.insert_send(next_send_position++, msg_id, ids.send ? ids.send(msg_id) : 0)
                : tables.delete_send(msg_id);
      if (!done) return std::unexpected(std::move(done).error());
    }
  } else if (plan.new_sends) {
    if (auto done = tables.replace_sends(plan.sends, ids.send); !done)
      return std::unexpected(std::move(done).error());
    next_send_position = static_cast<std::int64_t>(plan.sends.size());
  }
  for (const auto& [key, value] : staged) {
    if (auto done = tables.set_value(key, value.bytes); !done)
      return std::unexpected(std::move(done).error());
  }
  return next_send_position;
}

// After the commit: what the file now holds, the plan's sends moved in (nothing allocates;
// make_room made the room).
void learn_saved(Knowledge& known, SavePlan& plan, const DigestView& view,
                 std::int64_t next_send_position) {
  follow(known.row_ids, view.turns(), plan.difference);
  known.version = view.version();
  if (plan.new_counter) known.next_item_id = plan.next_item_id;
  if (plan.send_changes) {
    for (auto& [msg_id, noted] : *plan.send_changes) {
      if (noted) {
        known.sends.push_back(std::move(msg_id));
      } else {
        std::erase(known.sends, msg_id);
      }
    }
  } else if (plan.new_sends) {
    known.sends = std::move(plan.sends);
  }
  known.next_send_position = next_send_position;
  known.mark = view.mark();
}

}  // namespace

// An open store: the file it holds, what it knows the file holds, and the values staged for
// the next save.
struct ViewStore::State {
  explicit State(detail::HeldFile&& held) noexcept : file(std::move(held)) {}

  detail::HeldFile file;
  // Absent until the first load or save, and after a commit whose outcome is not known:
  // the next save then rewrites everything.
  std::optional<Knowledge> known;
  Staged staged;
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
    std::expected<detail::HeldFile, Error> held = detail::HeldFile::hold(absolute, vfs);
    if (!held) return std::unexpected(std::move(held).error());
    detail::remove_stale_temporaries(absolute);
    return ViewStore(std::make_unique<ViewStore::State>(std::move(*held)));
  });
}

std::expected<DigestView, Error> ViewStore::load() const { return load_with(nullptr); }

std::expected<DigestView, Error> ViewStore::load(SavedIds& ids) const { return load_with(&ids); }

std::expected<DigestView, Error> ViewStore::load_with(SavedIds* ids) const {
  return detail::guarded([&]() -> std::expected<DigestView, Error> {
    if (!state_) return std::unexpected(moved_from());
    std::expected<detail::SavedView, Error> saved = state_->file.tables().read_all();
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
      std::expected<std::optional<std::string>, Error> saved = state.file.tables().value(value.key);
      if (!saved) return std::unexpected(std::move(saved).error());
      const bool new_key = !saved->has_value();
      if (new_key) {
        if (!count) {
          std::expected<std::size_t, Error> counted = state.file.tables().value_count();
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
    return state_->file.tables().value(key);
  });
}

std::expected<ViewStore::Glance, Error> ViewStore::glance() const {
  return detail::guarded([&]() -> std::expected<Glance, Error> {
    if (!state_) return std::unexpected(moved_from());
    Glance glance;
    auto last = state_->file.tables().last_row();
    if (!last) return std::unexpected(std::move(last).error());
    if (*last) {
      glance.rows = (*last)->first + 1;
      glance.last_row = std::move((*last)->second);
    }
    std::expected<std::uint64_t, Error> version = state_->file.tables().version();
    if (!version) return std::unexpected(std::move(version).error());
    glance.version = *version;
    return glance;
  });
}

std::expected<std::optional<std::string>, Error> ViewStore::last_send(
    const std::function<bool(std::string_view)>& wanted) const {
  return detail::guarded([&]() -> std::expected<std::optional<std::string>, Error> {
    if (!state_) return std::unexpected(moved_from());
    return state_->file.tables().last_send(wanted);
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
    if (!state.file.still_in_place()) return std::unexpected(file_moved());
    Knowledge* const known_now = state.known ? &*state.known : nullptr;
    SavePlan plan = plan_save(view, known_now, state.staged, ids);
    if (plan.writes_nothing) {
      // No transaction, not a byte written.
      known_now->mark = view.mark();
      return {};
    }
    std::optional<Knowledge> next = make_room(known_now, plan, view);
    const ItemIds no_ids;
    std::expected<std::int64_t, Error> next_send_position = [&] {
      Transaction transaction(state.file.tables());
      std::expected<std::int64_t, Error> written = write_save(
          state.file.tables(), view, plan, known_now, state.staged, ids != nullptr ? *ids : no_ids);
      if (!written) return written;
      if (auto done = transaction.commit(); !done) {
        // The commit may have reached the file before its error: what it holds is not known.
        state.known.reset();
        return std::expected<std::int64_t, Error>(std::unexpected(std::move(done).error()));
      }
      return written;
    }();
    if (!next_send_position) return std::unexpected(std::move(next_send_position).error());
    const bool large = plan.large;
    Knowledge& known = plan.rewrite ? *(state.known = std::move(next)) : *known_now;
    learn_saved(known, plan, view, *next_send_position);
    state.staged.clear();
    state.new_keys = 0;
    if (large) state.file.cut_back_log();
    return {};
  });
}

}  // namespace link_store
