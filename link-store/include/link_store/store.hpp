// store.hpp: a DigestView kept in an SQLite file, so that an app resumes where it stopped.
//
// One file holds one view: its rows (each as the text it arrived in), its version and its
// noted own sends. After each apply (or whenever convenient), save the view; the store finds
// and writes what changed. At the next start, load the view back. Each save is one
// transaction: a process killed at any moment leaves the
// file holding either the view before that save or the view after it, never a mix.
//
//   auto store = link_store::ViewStore::open("conversation.db");
//   if (!store) return fall_back(store.error());            // "store in use: ...", ...
//   auto view = store->load();                               // the view as last saved
//   if (view && view->apply_delta(text)) (void)store->save(*view);
//
// Every error is an Error: a code to branch on, and a message that starts with the code's
// phrase, then ": " and the detail (SQLite's message or the reason):
//   InUse        "store in use"        another ViewStore, in this process or another, has the
//                                      file open.
//   NotAStore    "not a store"         the file is not one of these stores: not an SQLite
//                                      database (an empty file included), or the SQLite
//                                      database of another application, or not a regular file.
//   TooNew       "store too new"       a store written by a newer version of this library (a
//                                      later schema); it is left as it is.
//   Damaged      "store damaged"       a store whose contents are corrupt or truncated, or
//                                      whose rows no longer read as JSON.
//   NotWritable  "store not writable"  the file, or the folder it is in, cannot be written,
//                                      created or grown (a read-only file, a missing folder, a
//                                      full disk).
//   OutOfMemory  "store error"         memory ran out: "store error: out of memory" (or
//                                      "store error" alone when not even that text fits).
//   Failed       "store error"         anything else SQLite or the system reports.
//   Moved        "store file moved"    a save after the file was moved, deleted or replaced
//                                      (another file renamed over its path) since the open:
//                                      that save and every later one write nothing.
// A file that open refuses is left byte for byte as it was, and no file is left beside it:
// everything the open relies on is checked before its first write. (One exception: a store
// of the first schema kept in rollback-journal mode, whose bringing up to date then fails
// for want of memory or on an I/O error, is left in WAL mode, a store still.)
//
// Durability: a save returns once its commit is synced to the disk, so a save that reported
// success survives a power cut. A save that reports an error has left the view saved before
// it, as far as this store object is concerned, and the store stays usable: the next save
// writes everything since the last successful one. But the error may come after the commit
// reached the disk (a failed sync, say): the next open of the file may then load the view of
// that failed save instead of the one before it, never a mix of the two. An app that needs
// to know calls save again: once it succeeds, the file holds the view saved.
// The write-ahead log beside the file stays within about 4 MiB after every save: it is
// copied into the file as it fills, and a large save cuts it back once it has committed.
// During a save larger than that the log holds the whole save (up to the size of the rows it
// writes) until its commit: the save is one transaction, and a log cannot be cut back in the
// middle of one.
// Nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"
#include "link_store/error.hpp"

namespace link_store {

namespace detail {
struct Opener;
}

// One app value to stage (see ViewStore::set_values).
struct AppValue {
  std::string_view key;
  std::string_view bytes;
};

// The ids an app's list gives its items, as the store holds them (see ViewStore::load with
// ids): one for each row and for each noted send, 0 where none was saved, and the counter
// that was saved with them.
struct SavedIds {
  std::vector<std::uint64_t> rows;   // by row, in the view's order
  std::vector<std::uint64_t> sends;  // by noted send, in the order noted (own_sends())
  std::uint64_t next = 0;            // the counter as last saved (0: none)
};

// Where a save takes the ids of what it writes from (see ViewStore::save with ids). A null
// function gives 0 (no id).
struct ItemIds {
  std::function<std::uint64_t(std::size_t row)> row;           // of view.turns()[row]
  std::function<std::uint64_t(std::string_view msg_id)> send;  // of a noted send
  std::uint64_t next = 0;  // the counter, saved when it differs from the one saved
};

// Threads: a ViewStore has one owner and no locks; use it from one thread at a time.
class ViewStore {
 public:
  // Opens the store in `file`, creating an empty one (no rows, version 0, no sends) when
  // the file does not exist. The store keeps the file to itself until it is destroyed:
  // another open of the same file, here or in another process, fails with "store in use"
  // (after a few tries over some 10 ms: of two opens at the same moment, one gets the file).
  // An existing file is checked before anything is written to it (see the phrases above);
  // a store of an older schema is brought up to date.
  static std::expected<ViewStore, Error> open(const std::filesystem::path& file);

  ViewStore(const ViewStore&) = delete;
  ViewStore& operator=(const ViewStore&) = delete;
  // A moved-from store answers every call with "store error: ...".
  ViewStore(ViewStore&& other) noexcept;
  ViewStore& operator=(ViewStore&& other) noexcept;
  ~ViewStore();

  // The view as last saved: rows, version and noted sends, rebuilt through
  // DigestView::restore. A saved row that does not read as JSON is "store damaged".
  [[nodiscard]] std::expected<link_client::digest::DigestView, Error> load() const;
  // The same, with the first change list of an app that fills its list on screen from it:
  // one Reset of all the rows (`changes` is cleared first, and left empty on an error).
  [[nodiscard]] std::expected<link_client::digest::DigestView, Error> load(
      link_client::digest::RowChanges& changes) const;
  // The same, with the ids saved with the rows and sends (`ids` is left as it was on an
  // error).
  [[nodiscard]] std::expected<link_client::digest::DigestView, Error> load(SavedIds& ids) const;

  // Saves `view`: after this succeeds, load() gives exactly its rows, version and noted
  // sends, whatever happened since the last save (saves skipped or failed, another view
  // swapped in, a view rebuilt from a snapshot or loaded). Writes only what differs from what
  // the file holds as of the last successful save or load: the rows changed, inserted or
  // removed, and the version and sends when they changed; nothing at all (no transaction)
  // when nothing did. The difference is found by the rows' identities (Row::identity), not
  // by reading their text, and from where the view's own history says it changed
  // (DigestView::first_row_changed_since): a save after the usual delta looks at the rows
  // that delta brought, whatever the number of rows held. The first save after open, and
  // the next after a commit whose outcome is unknown, rewrite everything.
  //
  // Each save first checks that the file at the store's path is still the one it opened
  // (its identity: device and inode, or volume and file index): one stat of the path,
  // nothing read or written (docs/performance.md, "Store"). Once it is not (moved, deleted,
  // or another file renamed over the path, say a backup restored), this save and every
  // later one fail with Moved and write nothing: not into the file now at the path, not
  // beside it. What earlier saves committed is then copied from the write-ahead log into
  // the store's own file, wherever it went, and the log beside the path removed, so that no
  // file found or made at the path later takes it for its own; the close does the same for
  // a file that went after the last save. (Before either, the log is still beside the
  // path: a store opened there by another ViewStore while this one is still open, or after
  // its process was killed, would take it for its own.) Windows does not let the file of an
  // open store be renamed or deleted.
  [[nodiscard]] std::expected<void, Error> save(const link_client::digest::DigestView& view);
  // The same, with the ids of an app's list. An id belongs to the row or send it was saved
  // with: the save asks `ids.row` for each row it writes (a row that is not, by its
  // identity, the row saved at its place) and `ids.send` for each send noted since, and
  // writes the counter when it differs; a row or send saved before keeps the id it has, and
  // a row moved keeps it too. The save without ids writes 0 for what it writes and keeps the
  // counter.
  [[nodiscard]] std::expected<void, Error> save(const link_client::digest::DigestView& view,
                                                const ItemIds& ids);

  // The app's own small values that must agree with the view (a counter of its msg-ids, a
  // draft): set_value stages `bytes` under `key`, and the next save writes every staged
  // value in its transaction, with the view; a failed save keeps them staged. value() gives
  // the staged value, else the saved one, else nothing. Limits, refused with a Failed
  // "store error: ..." and nothing staged: a key of 1 to max_key_bytes bytes, a value of at
  // most max_value_bytes bytes, at most max_values keys in the store (saved and staged).
  static constexpr std::size_t max_key_bytes = 256;
  static constexpr std::size_t max_value_bytes = std::size_t{64} * 1024;
  static constexpr std::size_t max_values = 1024;
  [[nodiscard]] std::expected<void, Error> set_value(std::string_view key, std::string_view bytes);
  // Stages several values as set_value does, all or none: when one is refused or a read of
  // the file fails, nothing is staged by this call and what was staged before stays as it
  // was. A key given twice takes its last bytes.
  [[nodiscard]] std::expected<void, Error> set_values(std::span<const AppValue> values);
  [[nodiscard]] std::expected<std::optional<std::string>, Error> value(std::string_view key) const;

  // What a list of conversations shows of the store, read without loading its rows: the
  // number of rows, the last row's text (absent when none) and the version, as last saved.
  // Time: a few reads of the file's index, whatever the number of rows.
  struct Glance {
    std::size_t rows = 0;
    std::optional<std::string> last_row;
    std::uint64_t version = 0;
  };
  [[nodiscard]] std::expected<Glance, Error> glance() const;
  // The last noted send, as last saved, that `wanted` takes, walking back from the last one
  // noted; absent when it takes none. Time: the sends walked.
  [[nodiscard]] std::expected<std::optional<std::string>, Error> last_send(
      const std::function<bool(std::string_view)>& wanted) const;

 private:
  struct State;
  friend struct detail::Opener;
  explicit ViewStore(std::unique_ptr<State> state) noexcept;
  [[nodiscard]] std::expected<link_client::digest::DigestView, Error> load_with(
      SavedIds* ids) const;
  [[nodiscard]] std::expected<void, Error> save_with(const link_client::digest::DigestView& view,
                                                     const ItemIds* ids);

  std::unique_ptr<State> state_;
};

}  // namespace link_store
