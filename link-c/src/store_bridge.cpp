// The ViewStore behind the C interface's store handle (see store_bridge.hpp).
#include "store_bridge.hpp"

#include <memory>
#include <utility>

#include "link_store/store.hpp"

namespace link_c {

// Defined only in this source, so code that sees just the header holds the box as an incomplete
// type and has to destroy it through close_store.
struct StoreBox {
  link_store::ViewStore store;
};

// A failed open passes on the store's message and makes no box. On success the box belongs to the
// caller, who gives it to close_store once.
std::expected<StoreBox*, std::string> open_store(const std::filesystem::path& file) {
  std::expected<link_store::ViewStore, std::string> opened = link_store::ViewStore::open(file);
  if (!opened) return std::unexpected(std::move(opened).error());
  return new StoreBox{std::move(*opened)};
}

void close_store(StoreBox* box) noexcept { delete box; }

std::expected<link_client::digest::DigestView, std::string> load_store(const StoreBox& box) {
  return box.store.load();
}

std::expected<void, std::string> save_store(StoreBox& box,
                                            const link_client::digest::DigestView& view,
                                            const link_client::digest::RowChanges& changes) {
  return box.store.save(view, changes);
}

// Takes no change list, unlike save_store, so the view is all the store has to go by.
std::expected<void, std::string> save_all_store(StoreBox& box,
                                                const link_client::digest::DigestView& view) {
  return box.store.save_all(view);
}

}  // namespace link_c
