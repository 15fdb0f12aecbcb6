#include "file_identity.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace link_store::detail {

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) noexcept {
#ifdef _WIN32
  // No access asked for, only the file's attributes: this opens a file another process
  // holds, and takes none of its locks. Folders too (backup semantics).
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const BOOL got = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  if (got == 0) return std::nullopt;
  return FileIdentity{
      .device = information.dwVolumeSerialNumber,
      .file = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
#else
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{.device = static_cast<std::uint64_t>(status.st_dev),
                      .file = static_cast<std::uint64_t>(status.st_ino)};
#endif
}

std::optional<FileIdentity> held_identity(sqlite3* db, const std::filesystem::path& path) noexcept {
#ifdef _WIN32
  HANDLE handle = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION information;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_WIN32_GET_HANDLE, &handle) != SQLITE_OK ||
      handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &information) == 0)
    return identity_at(path);
  return FileIdentity{
      .device = information.dwVolumeSerialNumber,
      .file = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
#else
  // The path's file, then SQLite's comparison of it with the file it has open: a file put
  // at the path while the store was being opened is not taken for the store's.
  std::optional<FileIdentity> identity = identity_at(path);
  int moved = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0)
    return std::nullopt;
  return identity;
#endif
}

bool still_at(const std::filesystem::path& path, const FileIdentity& held) noexcept {
  const std::optional<FileIdentity> now = identity_at(path);
  return now.has_value() && *now == held;
}

}  // namespace link_store::detail
