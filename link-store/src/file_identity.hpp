// file_identity.hpp: which file a path names, so that a store can tell when the file it
// holds is no longer the one at its path (moved, deleted, or another put in its place).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace link_store::detail {

// A file as the file system knows it, whatever its name: the device (volume) and the file's
// number on it (inode, file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path`; absent when nothing is there or it cannot be asked.
// Opens no file descriptor (on POSIX systems, closing one would release the locks that a
// store of this process holds on the file).
[[nodiscard]] std::optional<FileIdentity> identity_at(const std::filesystem::path& path) noexcept;

// The identity of the database file that `db` holds, opened at `path` a moment ago (of the
// file SQLite has open, checked against the one at `path`); absent when another file stands
// at the path already, or none.
[[nodiscard]] std::optional<FileIdentity> held_identity(sqlite3* db,
                                                        const std::filesystem::path& path) noexcept;

// Whether the file at `path` is still the one of identity `held` (see held_identity): false
// once that was moved or deleted, or another file was put at the path. One stat of the path.
[[nodiscard]] bool still_at(const std::filesystem::path& path, const FileIdentity& held) noexcept;

}  // namespace link_store::detail
