// store.hpp: a DigestView kept in an SQLite file, so that an app resumes where it stopped.
//
// One file holds one view: its rows (each as the text it arrived in), its version and its
// noted own sends. After each apply, save what that apply changed; at the next start, load
// the view back. Each save is one transaction: a process killed at any moment leaves the
// file holding either the view before that save or the view after it, never a mix.
//
//   auto store = link_store::ViewStore::open("conversation.db");
//   if (!store) return fall_back(store.error());            // "store in use: ...", ...
//   auto view = store->load();                               // the view as last saved
//   link_client::digest::RowChanges changes;
//   if (view && view->apply_delta(text, changes)) (void)store->save(*view, changes);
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
// A file that open refuses is left byte for byte as it was, and no file is left beside it.
// A failed save writes nothing (its transaction is rolled back) and the store stays usable.
// Nothing is thrown.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "link_client/digest.hpp"
#include "link_store/error.hpp"

namespace link_store {

// Threads: a ViewStore has one owner and no locks; use it from one thread at a time.
class ViewStore {
 public:
  // Opens the store in `file`, creating an empty one (no rows, version 0, no sends) when
  // the file does not exist. The store keeps the file to itself until it is destroyed:
  // another open of the same file, here or in another process, fails with "store in use".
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

  // Saves `view` after an apply that filled `changes`, writing only the rows the changes
  // name, and the version and noted sends when they differ from the saved ones. The change
  // list must turn the saved rows into the view's, as it would a list on screen (see
  // DigestView::apply_delta with changes); otherwise "changes do not fit the store: ..."
  // and nothing is written. An empty change list with the same version and sends writes
  // nothing at all.
  [[nodiscard]] std::expected<void, Error> save(const link_client::digest::DigestView& view,
                                                const link_client::digest::RowChanges& changes);

  // Saves the whole view, replacing what was saved. For a view that was not kept in step
  // with this store change by change (a new view swapped in, a first save).
  [[nodiscard]] std::expected<void, Error> save_all(const link_client::digest::DigestView& view);

 private:
  struct State;
  explicit ViewStore(std::unique_ptr<State> state) noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace link_store
