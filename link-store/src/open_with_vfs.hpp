// open_with_vfs.hpp: ViewStore::open through a chosen SQLite file layer (VFS), for the
// store's own tests, which inject faults into file operations that way. The library itself
// always opens through the platform's default layer.
#pragma once

#include <expected>
#include <filesystem>

#include "link_store/store.hpp"

namespace link_store::detail {

struct Opener {
  // As ViewStore::open, with every file operation of the store (its creation included)
  // going through the VFS registered as `vfs` (null: the default one).
  [[nodiscard]] static std::expected<ViewStore, Error> open(const std::filesystem::path& file,
                                                            const char* vfs);
};

// See Opener::open.
[[nodiscard]] inline std::expected<ViewStore, Error> open_with_vfs(
    const std::filesystem::path& file, const char* vfs) {
  return Opener::open(file, vfs);
}

}  // namespace link_store::detail
