// store_bridge.hpp: link_store::ViewStore for the C interface's sources.
//
// The C header names its store handle link_store, as the C++ library names its namespace, so
// no source sees both. The interface's sources hold a ViewStore through these functions;
// store_bridge.cpp, which includes store.hpp and not the C header, defines them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "link_client/digest.hpp"

namespace link_c {

// A ViewStore, owned by the handle that holds the pointer.
struct StoreBox;

// ViewStore::open, the store in a new box.
[[nodiscard]] std::expected<StoreBox*, std::string> open_store(const std::filesystem::path& file);
// Destroys the box and so closes the store; NULL does nothing.
void close_store(StoreBox* box) noexcept;

// ViewStore::load, save and save_all.
[[nodiscard]] std::expected<link_client::digest::DigestView, std::string> load_store(
    const StoreBox& box);
[[nodiscard]] std::expected<void, std::string> save_store(
    StoreBox& box, const link_client::digest::DigestView& view,
    const link_client::digest::RowChanges& changes);
[[nodiscard]] std::expected<void, std::string> save_all_store(
    StoreBox& box, const link_client::digest::DigestView& view);

}  // namespace link_c
