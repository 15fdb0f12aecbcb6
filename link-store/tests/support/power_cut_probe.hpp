// power_cut_probe.hpp: whether a save that reported success survives a power cut, as the
// fault layer (fault_vfs.hpp) simulates one. Shared by the fault tests, on the store as
// shipped, and by the durability test, on a build of it that does not sync its commits:
// the simulator must see the difference, or it could not tell a durable store from one
// that only seems so.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "open_with_vfs.hpp"
#include "support/fault_vfs.hpp"
#include "test_support/rows.hpp"

namespace store_test_support {

// In `folder`: saves a view at version 1, then one at version 2 (both reporting success)
// through `vfs`; cuts the power at the next I/O and drops every unsynced write. The version
// that the store then loads with the default file layer, or the error met on the way.
inline std::expected<std::uint64_t, std::string> version_after_power_cut(
    const std::filesystem::path& folder, FaultVfs& vfs) {
  using link_client::digest::DigestView;
  using link_client::digest::Json;
  const std::filesystem::path file = folder / "store.db";
  {
    std::expected<link_store::ViewStore, link_store::Error> store =
        link_store::detail::open_with_vfs(file, vfs.name());
    if (!store) return std::unexpected(store.error().message);
    DigestView view;
    for (std::uint64_t version = 1; version <= 2; ++version) {
      const Json turns = Json::array({test_support::closed_turn(2 * version, {2 * version + 1})});
      (void)view.apply_delta(
          Json::object({{"version", version}, {"from", 0}, {"turns", turns}}).dump());
      if (auto saved = store->save(view); !saved) return std::unexpected(saved.error().message);
    }
    vfs.cut_power_at(1);
    view.note_own_send("u-1");
    if (store->save(view)) return std::unexpected(std::string("a save without power worked"));
  }
  (void)vfs.settle_power_cut(FaultVfs::Unsynced::Drop, 1);
  std::expected<link_store::ViewStore, link_store::Error> store = link_store::ViewStore::open(file);
  if (!store) return std::unexpected(store.error().message);
  std::expected<DigestView, link_store::Error> loaded = store->load();
  if (!loaded) return std::unexpected(loaded.error().message);
  return loaded->version();
}

}  // namespace store_test_support
