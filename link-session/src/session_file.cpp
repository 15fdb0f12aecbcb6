// SessionFile: the view in its ViewStore, and the session's part beside it as app values.
#include "session_file.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device_id.hpp"
#include "keep_codec.hpp"

namespace link_session::detail {

using link_client::digest::DigestView;
using link_store::Error;
using link_store::ErrorCode;
using link_store::ViewStore;

namespace {

// Keeps the session's part as named values in the same ViewStore as the view. load() reads them
// back and remembers them in saved_; save() stages only what differs from saved_ and then lets the
// store write the view. saved_ moves on only after that succeeds, so a failed save leaves the
// difference to be staged again.
constexpr std::string_view device_key = "link_session.device";
constexpr std::string_view counter_key = "link_session.next_send";
// The texts, encoded, cut into values of at most ViewStore::max_value_bytes under
// "link_session.texts.0", ".1", ...; the first empty or missing one ends them.
constexpr std::string_view texts_key = "link_session.texts.";
constexpr std::size_t chunk_bytes = ViewStore::max_value_bytes;

std::string chunk_key(std::size_t index) { return std::string(texts_key) + std::to_string(index); }

Error damaged(std::string_view what) {
  return {ErrorCode::Damaged,
          "store damaged: the session's " + std::string(what) + " does not read"};
}

}  // namespace

std::expected<SessionFile, Error> SessionFile::open(const std::filesystem::path& file) {
  std::expected<ViewStore, Error> store = ViewStore::open(file);
  if (!store) return std::unexpected(std::move(store).error());
  return SessionFile(std::move(*store));
}

std::expected<Loaded, Error> SessionFile::load() {
  std::expected<DigestView, Error> view = store_.load();
  if (!view) return std::unexpected(std::move(view).error());
  Keep keep;

  std::expected<std::optional<std::string>, Error> device = store_.value(device_key);
  if (!device) return std::unexpected(std::move(device).error());
  if (*device) {
    // A missing value leaves device_id empty, and Session::open then draws one; a value that is
    // present must have the form draw_device_id gives.
    if (!is_device_id(**device)) return std::unexpected(damaged("device id"));
    keep.device_id = std::move(**device);
  }

  std::expected<std::optional<std::string>, Error> counter = store_.value(counter_key);
  if (!counter) return std::unexpected(std::move(counter).error());
  if (*counter) {
    const std::optional<std::uint64_t> next = decode_counter(**counter);
    if (!next) return std::unexpected(damaged("msg-id counter"));
    keep.next_send = *next;
  }

  std::string encoded;
  for (std::size_t index = 0;; ++index) {
    std::expected<std::optional<std::string>, Error> chunk = store_.value(chunk_key(index));
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (!*chunk || (*chunk)->empty()) {
      // The index that ends the texts is also the number of chunks found, which stage() needs to
      // empty leftovers.
      may_hold_ = index;
      break;
    }
    encoded += **chunk;
  }
  std::optional<Texts> texts = decode_texts(encoded);
  if (!texts) return std::unexpected(damaged("texts of pending sends"));
  keep.texts = std::move(*texts);

  // Copied before keep is moved into the result; the next stage() compares against this copy.
  saved_ = keep;
  return Loaded{.view = std::move(*view), .keep = std::move(keep)};
}

std::expected<void, Error> SessionFile::stage(const Keep& keep) {
  if (keep.device_id != saved_.device_id) {
    if (auto staged = store_.set_value(device_key, keep.device_id); !staged) return staged;
  }
  if (keep.next_send != saved_.next_send) {
    if (auto staged = store_.set_value(counter_key, encode_counter(keep.next_send)); !staged) {
      return staged;
    }
  }
  if (keep.texts != saved_.texts) {
    const std::string encoded = encode_texts(keep.texts);
    // Rounds up: chunk_bytes + 1 bytes take two chunks. No texts take none, and the second loop
    // then empties every chunk held before.
    const std::size_t chunks = (encoded.size() + chunk_bytes - 1) / chunk_bytes;
    for (std::size_t index = 0; index < chunks; ++index) {
      const std::string_view chunk =
          std::string_view(encoded).substr(index * chunk_bytes, chunk_bytes);
      if (auto staged = store_.set_value(chunk_key(index), chunk); !staged) return staged;
    }
    // Chunks past the new end are emptied, so that the first empty one ends the texts.
    for (std::size_t index = chunks; index < may_hold_; ++index) {
      if (auto staged = store_.set_value(chunk_key(index), ""); !staged) return staged;
    }
    // The larger count stays until a save succeeds. Say the file holds 3 chunks and 1 is staged:
    // should that save fail and the next need 2, chunk 2 must still be emptied.
    may_hold_ = std::max(may_hold_, chunks);
    staged_chunks_ = chunks;
  }
  return {};
}

std::expected<void, Error> SessionFile::save(const DigestView& view, const Keep& keep) {
  if (auto staged = stage(keep); !staged) return staged;
  std::expected<void, Error> saved = store_.save(view);
  if (saved) {
    // Has to come before saved_ is replaced, as the comparison tells whether stage() set
    // staged_chunks_ in this call.
    if (keep.texts != saved_.texts) may_hold_ = staged_chunks_;
    saved_ = keep;
  }
  return saved;
}

}  // namespace link_session::detail
