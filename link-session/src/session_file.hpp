// session_file.hpp: what a session keeps in its file beside the view: the device id, the
// next counter of its msg-ids and the texts of its pending sends, saved in the same
// transaction as the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "link_client/digest.hpp"
#include "link_store/error.hpp"
#include "link_store/store.hpp"

namespace link_session::detail {

// The session's own part of the file.
struct Keep {
  std::string device_id;        // empty: none drawn yet
  std::uint64_t next_send = 0;  // the counter of the next msg-id send(text) makes
  std::map<std::string, std::string, std::less<>> texts;  // msg-id -> text, of pending sends

  friend bool operator==(const Keep&, const Keep&) = default;
};

// A view and the session's part, as last saved.
struct Loaded {
  link_client::digest::DigestView view;
  Keep keep;
};

// A ViewStore with the session's part beside the view.
class SessionFile {
 public:
  static std::expected<SessionFile, link_store::Error> open(const std::filesystem::path& file);

  // The view and the session's part, as last saved; a part that does not read is
  // "store damaged: ...".
  [[nodiscard]] std::expected<Loaded, link_store::Error> load();

  // Saves the view and, when it differs from what the file holds and is staged, the
  // session's part, in one transaction. After a failure, the next save writes everything
  // the failed one missed (ViewStore::save finds what differs from the file by itself), and
  // the part as given then, even when it went back to what it was before the failure.
  [[nodiscard]] std::expected<void, link_store::Error> save(
      const link_client::digest::DigestView& view, const Keep& keep);

 private:
  explicit SessionFile(link_store::ViewStore store) noexcept : store_(std::move(store)) {}

  // Stages the values of `keep` that differ from those the file and the staged values hold.
  [[nodiscard]] std::expected<void, link_store::Error> stage(const Keep& keep);

  link_store::ViewStore store_;
  // The session's part as the file holds it with the values staged over it; when not known
  // (a staging failed part-way), every value is staged again.
  Keep staged_;
  bool staged_known_ = false;
  // Text chunks that the file or the values staged may hold non-empty, and how many the
  // texts staged take.
  std::size_t may_hold_ = 0;
  std::size_t staged_chunks_ = 0;
};

}  // namespace link_session::detail
