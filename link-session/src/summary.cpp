// Session::summary: what a list of conversations shows of one, from its file without loading
// its rows, or from a session as it stands.
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "link_session/session.hpp"
#include "session_file.hpp"

namespace link_session {

namespace fs = std::filesystem;
using StoreError = link_store::Error;

namespace {

StoreError out_of_memory() {
  return {link_store::ErrorCode::OutOfMemory, "store error: out of memory"};
}

Summary summary_as_held(const link_client::digest::DigestView& view,
                        std::span<const PendingSend> sends) {
  Summary summary;
  const std::span<const link_client::digest::Row> rows = view.turns();
  summary.rows = rows.size();
  if (!rows.empty()) summary.last_row.emplace(rows.back().text());
  summary.version = view.version();
  summary.pending = sends.size();
  if (!sends.empty()) {
    summary.last_item = sends.back().text;
    summary.last_is_pending = true;
  } else {
    summary.last_item = summary.last_row;
  }
  return summary;
}

}  // namespace

std::expected<Summary, StoreError> Session::summary(const fs::path& file) {
  try {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) return Summary{};
    std::expected<link_store::ViewStore, StoreError> store = link_store::ViewStore::open(file);
    if (!store) return std::unexpected(std::move(store).error());
    detail::SessionFile held(std::move(*store));
    std::expected<std::optional<Summary>, StoreError> read = held.summary();
    if (!read) return std::unexpected(std::move(read).error());
    if (*read) return std::move(**read);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
  // A file no session has saved yet: which of its sends are pending follows from its rows.
  std::expected<Session, StoreError> opened = Session::open(file);
  if (!opened) return std::unexpected(std::move(opened).error());
  return opened->summary();
}

std::expected<Summary, StoreError> Session::summary() const {
  try {
    return summary_as_held(view(), pending());
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

}  // namespace link_session
