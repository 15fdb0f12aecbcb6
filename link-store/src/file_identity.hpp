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

// The identity of the database file that `db` holds, opened at `path` a moment ago: on
// Windows, of the file SQLite has open; elsewhere, of the file at `path` (still_at also asks
// SQLite, which compares with the file it has open).
[[nodiscard]] std::optional<FileIdentity> held_identity(sqlite3* db,
                                                        const std::filesystem::path& path) noexcept;

// Whether the database file that `db` holds is still the file at `path`, whose identity was
// `held` when it was opened: false once it was moved or deleted, or another file was put at
// the path.
[[nodiscard]] bool still_at(sqlite3* db, const std::filesystem::path& path,
                            const FileIdentity& held) noexcept;

}  // namespace link_store::detail
