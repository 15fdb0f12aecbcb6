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
      may_hold_ = index;
      break;
    }
    encoded += *held;
  }
  std::optional<Texts> texts = decode_texts(encoded);
  if (!texts) return std::unexpected(damaged("texts of pending sends"));
  keep.texts = std::move(*texts);

  staged_ = keep;
  staged_known_ = true;
  staged_chunks_ = may_hold_;
  return Loaded{.view = std::move(*view), .keep = std::move(keep)};
}

std::expected<void, Error> SessionFile::stage(const Keep& keep) {
  // What is staged is recorded as it is staged: a call that fails after staging, and then
  // puts its part back, has the part staged again by the next save. Should a staging fail
  // part-way, every value is staged again next time.
  const bool all = !staged_known_;
  staged_known_ = false;
  if (!keep.device_id.empty() && (all || keep.device_id != staged_.device_id)) {
    std::string device_id = keep.device_id;
    if (auto staged = store_.set_value(device_key, device_id); !staged) return staged;
    staged_.device_id = std::move(device_id);
  }
  if (all || keep.next_send != staged_.next_send) {
    if (auto staged = store_.set_value(counter_key, encode_counter(keep.next_send)); !staged) {
      return staged;
    }
    staged_.next_send = keep.next_send;
  }
  if (all || keep.texts != staged_.texts) {
    Texts texts = keep.texts;
    const std::string encoded = encode_texts(texts);
    const std::size_t chunks = (encoded.size() + chunk_bytes - 1) / chunk_bytes;
    may_hold_ = std::max(may_hold_, chunks);
    for (std::size_t index = 0; index < chunks; ++index) {
      const std::string_view chunk =
          std::string_view(encoded).substr(index * chunk_bytes, chunk_bytes);
      if (auto staged = store_.set_value(chunk_key(index), chunk); !staged) return staged;
    }
    // Chunks past the new end are emptied, so that the first empty one ends the texts.
    for (std::size_t index = chunks; index < may_hold_; ++index) {
      if (auto staged = store_.set_value(chunk_key(index), ""); !staged) return staged;
    }
    staged_.texts = std::move(texts);
    staged_chunks_ = chunks;
  }
  staged_known_ = true;
  return {};
}

std::expected<void, Error> SessionFile::save(const DigestView& view, const Keep& keep) {
  if (auto staged = stage(keep); !staged) return staged;
  std::expected<void, Error> saved = store_.save(view);
  // The file now holds the texts staged, in their chunks, and no other chunk.
  if (saved) may_hold_ = staged_chunks_;
  return saved;
}

}  // namespace link_session::detail
