// store_test_support.hpp: what the store's tests share: a scratch folder, a stream of
// documents and sends as a gateway and an app would produce them, and a comparison of views.
//
//   ScratchFolder folder("round-trip");
//   DocumentStream stream(seed);
//   DigestView view;
//   RowChanges changes;
//   stream.next(view.turns().size()).apply(view, changes);
//   if (auto difference = view_difference(loaded, view)) fail(*difference);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link_client/digest.hpp"
#include "link_store/error.hpp"
#include "test_support/generated_rows.hpp"

namespace store_test_support {

using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChanges;

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes. Throws std::filesystem::filesystem_error when none can be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view tag);
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder(ScratchFolder&&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Every file in `folder` with its bytes, by name, in name order: what a check compares to
// tell that nothing in the folder was written, made or removed.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> folder_contents(
    const std::filesystem::path& folder);

// True when the error's message starts with the phrase of its code ("store damaged: " for
// Damaged, ...), as every store error must.
[[nodiscard]] bool code_fits_message(const link_store::Error& error);

// One thing that happens to a view: a document from the gateway, or the app noting or
// forgetting a send.
struct Step {
  enum class Kind { Delta, Snapshot, NoteSend, ForgetSend };
  Kind kind = Kind::Delta;
  std::string text;  // the document, or the msg-id

  // Does it to `view`, filling `changes` as the apply does (empty for sends, for a gap and
  // for a document the view refuses).
  void apply(DigestView& view, RowChanges& changes) const;
};

// The same steps for the same seed: deltas from any position (now and then past the
// view's rows, or a long one from the start), merged and flagged snapshots that bring held
// rows again, sends noted and forgotten whose echoes the rows carry. Generated rows come in
// every shape (see test_support::RowGenerator).
class DocumentStream {
 public:
  explicit DocumentStream(std::uint64_t seed) : random_(seed) {}

  // The next step, for a view that holds `held_rows` rows.
  [[nodiscard]] Step next(std::size_t held_rows);

 private:
  test_support::RowGenerator random_;
  std::vector<Json> sent_;  // recent rows sent, which snapshots bring again
  std::uint64_t version_ = 0;
};

// The views after steps 0..count-1 of the stream with `seed`, starting from an empty one:
// element k is the view after k steps.
[[nodiscard]] std::vector<DigestView> views_along(std::uint64_t seed, std::size_t count);

// What differs between two views, in words: row texts, version, noted sends, pending sends,
// cursor or sequence numbers. Absent when they are the same.
[[nodiscard]] std::optional<std::string> view_difference(const DigestView& actual,
                                                         const DigestView& expected);

}  // namespace store_test_support
