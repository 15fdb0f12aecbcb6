// session_file.hpp: what a session keeps in its file beside the view: the device id, the
// next counter of its msg-ids and its pending sends with their texts, saved in the same
// transaction as the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "link_store/error.hpp"
#include "link_store/store.hpp"

namespace link_session::detail {

// The session's own part of the file.
struct Keep {
  std::string device_id;        // empty: none drawn yet
  std::uint64_t next_send = 0;  // the counter of the next msg-id send(text) makes
  // msg-id -> text, of every pending send: a noted send without a text here is settled.
  std::map<std::string, std::string, std::less<>> texts;

  friend bool operator==(const Keep&, const Keep&) = default;
};

// A view and the session's part, as last saved.
struct Loaded {
  link_client::digest::DigestView view;
  Keep keep;
  // False for a store no session has saved yet (one of the first schema, or an app's own):
  // its texts list no sends, and which of its noted sends are pending is not known.
  bool lists_pending = true;
  // The ids of the items on screen, saved with the rows and sends.
  link_store::SavedIds ids;
};

// The bytes keep.texts takes in the file for one pending send, and the room the file has for
// all of them together (its app values but the device id and the counter, each full).
[[nodiscard]] std::size_t text_bytes(std::string_view msg_id, std::string_view text) noexcept;
inline constexpr std::size_t texts_room =
    (link_store::ViewStore::max_values - 2) * link_store::ViewStore::max_value_bytes;
static_assert(texts_room == Session::pending_texts_room);

// A ViewStore with the session's part beside the view.
class SessionFile {
 public:
  // Over a store opened (ViewStore::open).
  explicit SessionFile(link_store::ViewStore store) noexcept : store_(std::move(store)) {}

  // The view and the session's part, as last saved; a part that does not read is
  // "store damaged: ...".
  [[nodiscard]] std::expected<Loaded, link_store::Error> load();

  // What a list of conversations shows of the file, without loading its rows; absent for a
  // file no session has saved yet, whose pending sends follow from its rows.
  [[nodiscard]] std::expected<std::optional<Summary>, link_store::Error> summary();

  // Saves the view with the ids of the items on screen (see ViewStore::save with ids) and,
  // when it differs from what was last saved, the session's part, in one transaction. After
  // a failure, the next save writes everything the failed one missed (ViewStore::save finds
  // what differs from the file by itself). Texts past texts_room are refused, with nothing
  // staged.
  [[nodiscard]] std::expected<void, link_store::Error> save(
      const link_client::digest::DigestView& view, const Keep& keep,
      const link_store::ItemIds& ids);

 private:
  // The session's part as saved (device id, counter, texts), chunks counted into may_hold_.
  [[nodiscard]] std::expected<Keep, link_store::Error> read_keep();

  // Stages the values of `keep` that differ from those staged or saved, all or none.
  [[nodiscard]] std::expected<void, link_store::Error> stage(const Keep& keep);

  link_store::ViewStore store_;
  Keep staged_;  // the session's part as the file holds it once the next save commits
  // Text chunks that the file or the values staged may hold non-empty (every chunk from here
  // on is empty or missing), and how many the texts staged take.
  std::size_t may_hold_ = 0;
  std::size_t staged_chunks_ = 0;
};

}  // namespace link_session::detail
