// held_file.hpp: a store file taken for one connection alone: opened, locked and checked
// before anything is written to it, and watched for being moved, replaced or deleted under
// the store.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>

#include "file_identity.hpp"
#include "link_store/store.hpp"
#include "sqlite.hpp"
#include "tables.hpp"

namespace link_store::detail {

// The room the write-ahead log keeps to (journal_size_limit, see held_file.cpp).
inline constexpr std::size_t log_room = std::size_t{4} << 20;

class HeldFile {
 public:
  // Opens the existing store file at `file` (an absolute path), takes it for this
  // connection alone, checks it and brings it to the current schema; a file it refuses is
  // left as it was. "store in use" only after a few tries some 10 ms apart. Every file
  // operation goes through the VFS registered as `vfs` (null: the default one).
  [[nodiscard]] static std::expected<HeldFile, Error> hold(const std::filesystem::path& file,
                                                           const char* vfs);

  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) = delete;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // A file moved away since the last check is let go of before the connection closes.
  ~HeldFile();

  [[nodiscard]] Tables& tables() noexcept { return tables_; }
  [[nodiscard]] const Tables& tables() const noexcept { return tables_; }

  // Whether the file is still the one opened, at its path. Once it is not, never again:
  // what was committed is copied into the file wherever it is now, nothing more is written
  // to it, and no log of this store's is left beside the path.
  [[nodiscard]] bool still_in_place() noexcept;

  // After a save that may have grown the log past its room: what it holds copied into the
  // file and the log cut back now. Should that fail, the next save cuts it back instead.
  void cut_back_log() noexcept;

 private:
  // Where the file is, and which files those were when it was opened.
  struct Place {
    Place(const std::filesystem::path& file, sqlite3* db);
    std::filesystem::path path;
    std::filesystem::path log_path;
    std::optional<FileIdentity> identity;      // absent: gone already when opened
    std::optional<FileIdentity> log_identity;  // the write-ahead log's
  };

  HeldFile(Connection db, Tables tables, const std::filesystem::path& file);
  [[nodiscard]] static std::expected<HeldFile, Error> hold_once(const std::filesystem::path& file,
                                                                const char* vfs);
  void let_go() noexcept;

  Connection db_;
  Tables tables_;
  Place place_;
  bool moved_ = false;  // the file is no longer at its path: no save writes again
};

}  // namespace link_store::detail
