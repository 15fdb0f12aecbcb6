// SessionFile: the view in its ViewStore, and the session's part beside it.
#include "session_file.hpp"

#include <utility>

namespace link_session::detail {

using link_client::digest::DigestView;
using link_client::digest::RowChanges;
using link_store::Error;

std::expected<SessionFile, Error> SessionFile::open(const std::filesystem::path& file) {
  std::expected<link_store::ViewStore, Error> store = link_store::ViewStore::open(file);
  if (!store) return std::unexpected(std::move(store).error());
  return SessionFile(std::move(*store));
}

std::expected<Loaded, Error> SessionFile::load() {
  std::expected<DigestView, Error> view = store_.load();
  if (!view) return std::unexpected(std::move(view).error());
  return Loaded{.view = std::move(*view), .keep = saved_};
}

std::expected<void, Error> SessionFile::save(const DigestView& view, const RowChanges& changes,
                                             const Keep& keep) {
  std::expected<void, Error> saved =
      whole_next_ ? store_.save_all(view) : store_.save(view, changes);
  whole_next_ = !saved.has_value();
  if (saved) saved_ = keep;
  return saved;
}

}  // namespace link_session::detail
