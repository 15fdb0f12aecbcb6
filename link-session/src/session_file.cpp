// SessionFile: the view in its ViewStore, and the session's part beside it as app values.
#include "session_file.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device_id.hpp"
#include "keep_codec.hpp"

namespace link_session::detail {

using link_client::digest::DigestView;
using link_store::Error;
using link_store::ErrorCode;
using link_store::ViewStore;

namespace {

// A value is found by its key alone, so a changed key makes read_keep() miss what older files
// hold. A file whose device id is missed reads as one no session has saved.
constexpr std::string_view device_key = "link_session.device";
constexpr std::string_view counter_key = "link_session.next_send";
// The texts, encoded, cut into values of at most ViewStore::max_value_bytes under
// "link_session.texts.0", ".1", ...; the first empty or missing one ends them.
constexpr std::string_view texts_key = "link_session.texts.";
constexpr std::size_t chunk_bytes = ViewStore::max_value_bytes;

// Chunks count from 0 with no padding, so the index in the key is the chunk's place in the joined
// text.
std::string chunk_key(std::size_t index) { return std::string(texts_key) + std::to_string(index); }

Error damaged(std::string_view what) {
  return {ErrorCode::Damaged,
          "store damaged: the session's " + std::string(what) + " does not read"};
}

}  // namespace

// A missing device id or counter keeps Keep's default; only a value that is present and does not
// decode is damage. staged_ and staged_chunks_ are left to load().
std::expected<Keep, Error> SessionFile::read_keep() {
  Keep keep;
  std::expected<std::optional<std::string>, Error> device = store_.value(device_key);
  if (!device) return std::unexpected(std::move(device).error());
  if (std::optional<std::string>& held = *device; held.has_value()) {
    if (!is_device_id(*held)) return std::unexpected(damaged("device id"));
    keep.device_id = std::move(*held);
  }

  std::expected<std::optional<std::string>, Error> counter = store_.value(counter_key);
  if (!counter) return std::unexpected(std::move(counter).error());
  if (const std::optional<std::string>& held = *counter; held.has_value()) {
    const std::optional<std::uint64_t> next = decode_counter(*held);
    if (!next) return std::unexpected(damaged("msg-id counter"));
    keep.next_send = *next;
  }

  std::string encoded;
  for (std::size_t index = 0;; ++index) {
    std::expected<std::optional<std::string>, Error> chunk = store_.value(chunk_key(index));
    if (!chunk) return std::unexpected(std::move(chunk).error());
    const std::optional<std::string>& held = *chunk;
    if (!held.has_value() || held->empty()) {
      // With chunks 0 and 1 filled and 2 empty, this is 2: the count of filled chunks.
      may_hold_ = index;
      break;
    }
    encoded += *held;
  }
  // Decoded only once joined, since stage() cuts by size alone and a cut can fall inside a msg-id
  // or a text.
  std::optional<Texts> texts = decode_texts(encoded);
  if (!texts) return std::unexpected(damaged("texts of pending sends"));
  keep.texts = std::move(*texts);
  return keep;
}

std::expected<Loaded, Error> SessionFile::load() {
  link_store::SavedIds ids;
  std::expected<DigestView, Error> view = store_.load(ids);
  if (!view) return std::unexpected(std::move(view).error());
  std::expected<Keep, Error> read = read_keep();
  if (!read) return std::unexpected(std::move(read).error());
  Keep& keep = *read;
  // The baseline stage() compares with. Without load() first, a save would compare with an empty
  // Keep and not know which old chunks to empty.
  staged_ = keep;
  staged_chunks_ = may_hold_;
  // A session saves its device id with its first save, and from then on lists its pending
  // sends among the texts.
  const bool lists_pending = !keep.device_id.empty();
  // keep is moved from here, so staged_ and lists_pending are taken before.
  return Loaded{.view = std::move(*view),
                .keep = std::move(keep),
                .lists_pending = lists_pending,
                .ids = std::move(ids)};
}

std::expected<std::optional<Summary>, Error> SessionFile::summary() {
  std::expected<Keep, Error> keep = read_keep();
  if (!keep) return std::unexpected(std::move(keep).error());
  if (keep->device_id.empty()) return std::nullopt;  // its texts list no sends
  std::expected<ViewStore::Glance, Error> glance = store_.glance();
  if (!glance) return std::unexpected(std::move(glance).error());
  Summary summary;
  summary.rows = glance->rows;
  summary.last_row = std::move(glance->last_row);
  summary.version = glance->version;
  // A noted send is pending exactly when the file holds its text.
  summary.pending = keep->texts.size();
  if (!keep->texts.empty()) {
    // The store picks the send, and the filter passes over those without a kept text, which are
    // settled.
    std::expected<std::optional<std::string>, Error> last =
        store_.last_send([&](std::string_view msg_id) { return keep->texts.contains(msg_id); });
    if (!last) return std::unexpected(std::move(last).error());
    if (const std::optional<std::string>& msg_id = *last; msg_id.has_value()) {
      if (const auto text = keep->texts.find(*msg_id); text != keep->texts.end()) {
        summary.last_item = text->second;
        summary.last_is_pending = true;
      }
    }
  }
  // Copied, not moved, as last_row is itself part of the summary.
  if (!summary.last_is_pending) summary.last_item = summary.last_row;
  return summary;
}

// Collects the changed values first and hands them over in one set_values() call. counter, encoded
// and keys are declared outside the blocks that fill them, so they outlive that call.
std::expected<void, Error> SessionFile::stage(const Keep& keep) {
  std::vector<link_store::AppValue> values;
  if (keep.device_id != staged_.device_id) {
    values.push_back({.key = device_key, .bytes = keep.device_id});
  }
  const std::string counter = encode_counter(keep.next_send);
  if (keep.next_send != staged_.next_send) values.push_back({.key = counter_key, .bytes = counter});
  std::string encoded;
  std::vector<std::string> keys;
  std::size_t chunks = staged_chunks_;
  if (keep.texts != staged_.texts) {
    encoded = encode_texts(keep.texts);
    // Checked before set_values(), so a refusal also drops a changed device id or counter
    // collected above.
    if (encoded.size() > texts_room) {
      return std::unexpected(
          Error{ErrorCode::Failed, "store error: the texts of pending sends take " +
                                       std::to_string(encoded.size()) + " bytes, past the " +
                                       std::to_string(texts_room) + " a file holds"});
    }
    // Rounds up: were chunk_bytes 100, 250 bytes would take 349 / 100 = 3 chunks, 200 bytes 2, and
    // no bytes 0.
    chunks = (encoded.size() + chunk_bytes - 1) / chunk_bytes;
    // Chunks past the new end are emptied, so that the first empty one ends the texts.
    const std::size_t written = std::max(chunks, may_hold_);
    // All keys are made before a value uses one, so keys cannot reallocate under the values.
    keys.reserve(written);
    for (std::size_t index = 0; index < written; ++index) keys.push_back(chunk_key(index));
    for (std::size_t index = 0; index < written; ++index) {
      // With those 250 bytes and may_hold_ at 5, chunks 0 to 2 get 100, 100 and 50 bytes, and 3
      // and 4 are emptied.
      const std::string_view chunk =
          index < chunks ? std::string_view(encoded).substr(index * chunk_bytes, chunk_bytes)
                         : std::string_view();
      values.push_back({.key = keys[index], .bytes = chunk});
    }
  }
  if (values.empty()) return {};
  // Copied before staging, so that once the values are staged nothing can fail before
  // staged_ says so.
  Keep next = keep;
  // A failure here leaves staged_ and both counts as they were, so the next call finds the same
  // differences again.
  if (auto staged = store_.set_values(values); !staged) return staged;
  staged_ = std::move(next);
  // Never lowered before a commit: if the file holds 5 chunks and a save staging 3 fails, 5 must
  // still be remembered for later texts to empty the rest.
  may_hold_ = std::max(may_hold_, chunks);
  staged_chunks_ = chunks;
  return {};
}

std::expected<void, Error> SessionFile::save(const DigestView& view, const Keep& keep,
                                             const link_store::ItemIds& ids) {
  // Staged first, so that the store's save commits these values with the view; if staging fails,
  // the view is not saved either.
  if (auto staged = stage(keep); !staged) return staged;
  std::expected<void, Error> saved = store_.save(view, ids);
  // Once committed, the chunks past the texts are empty in the file.
  if (saved) may_hold_ = staged_chunks_;
  return saved;
}

// Each field counts its length in decimal digits, one more byte, and its bytes: a 12-byte msg-id
// and a 5-byte text take 15 + 7 = 22. This has to agree with encode_texts(), whose size stage()
// holds to texts_room.
std::size_t text_bytes(std::string_view msg_id, std::string_view text) noexcept {
  const auto field = [](std::string_view bytes) {
    // Starts at 1 because a length of 0 still takes a digit, so an empty field counts 2 bytes.
    std::size_t digits = 1;
    for (std::size_t size = bytes.size(); size >= 10; size /= 10) ++digits;
    return digits + 1 + bytes.size();
  };
  return field(msg_id) + field(text);
}

}  // namespace link_session::detail
