#include "store_files.hpp"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "schema.hpp"
#include "sqlite.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace link_store::detail {

namespace {

namespace fs = std::filesystem;

// The temporary name's mark: 0x and eight upper-case hexadecimal digits.
std::string hex(std::uint32_t value) {
  std::array<char, 11> mark{};
  (void)std::snprintf(mark.data(), mark.size(), "0x%08X", static_cast<unsigned>(value));
  return mark.data();
}

// Makes the folder's entry for a file just linked into it durable: without this, a power cut
// soon after could leave the folder without the new store although its contents were
// written. Windows keeps the folder's entries in its file system's own log.
std::expected<void, Error> sync_folder(const fs::path& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::unexpected(
        Error{ErrorCode::Failed,
              "store error: " + std::error_code(errno, std::generic_category()).message()});
  }
  const int synced = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (synced != 0) {
    return std::unexpected(
        Error{ErrorCode::Failed,
              "store error: " + std::error_code(error, std::generic_category()).message()});
  }
  return {};
#endif
}

}  // namespace

bool is_stale_temporary(std::string_view store_name, std::string_view name) {
  if (!name.starts_with(store_name)) return false;
  name.remove_prefix(store_name.size());
  constexpr std::string_view mark = ".new-0x";
  if (!name.starts_with(mark)) return false;
  name.remove_prefix(mark.size());
  constexpr std::size_t digits = 8;
  if (name.size() < digits) return false;
  for (const char c : name.substr(0, digits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  name.remove_prefix(digits);
  return name.empty() || name == "-journal" || name == "-wal" || name == "-shm";
}

namespace {

// The names in `folder`, through the system's own listing: std::filesystem's iterator
// allocates inside noexcept functions, which would end the process when memory runs out.
std::vector<fs::path> folder_names(const fs::path& folder) {
  std::vector<fs::path> names;
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  struct Closer {
    HANDLE search;
    ~Closer() { FindClose(search); }
  } closer{search};
  do names.emplace_back(found.cFileName);
  while (FindNextFileW(search, &found) != 0);
#else
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  struct Closer {
    DIR* listing;
    explicit Closer(DIR* open) : listing(open) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    Closer(Closer&&) = delete;
    Closer& operator=(Closer&&) = delete;
    ~Closer() { ::closedir(listing); }
  } closer(listing);
  // The listing is this call's own: no other thread reads it.
  while (const dirent* entry = ::readdir(listing))  // NOLINT(concurrency-mt-unsafe)
    names.emplace_back(entry->d_name);
#endif
  return names;
}

// Whether the temporary store `path` can be taken for this process alone: its creator is
// gone. A creation locks its file from its first access to its close; a file just made,
// not locked yet, is taken too, and its creator then finds its file gone and the store in
// place, as when another process created the store first.
bool is_abandoned(const fs::path& path) {
  const std::string name = sqlite_name(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return rc == SQLITE_CANTOPEN;
  sqlite3_busy_timeout(raw, 0);
  // Closing must not copy a log into a file that is about to go.
  int set = 0;
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
  const int locked = sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                                  nullptr, nullptr);
  return (locked & 0xff) != SQLITE_BUSY && (locked & 0xff) != SQLITE_LOCKED;
}

}  // namespace

void remove_stale_temporaries(const fs::path& file) noexcept {
  // Best effort: what cannot be listed or removed now goes at a later open.
  try {
    const std::string store_name = file.filename().string();
    std::vector<fs::path> stale;
    for (const fs::path& name : folder_names(file.parent_path())) {
      // A temporary store, with the files beside it; those left without it go too.
      if (is_stale_temporary(store_name, name.string())) stale.push_back(file.parent_path() / name);
    }
    std::ranges::sort(stale);
    for (const fs::path& path : stale) {
      const std::string name = path.filename().string();
      const bool is_main =
          !name.ends_with("-journal") && !name.ends_with("-wal") && !name.ends_with("-shm");
      // An empty one is a creation that has not yet reached its first access, which takes
      // its lock: it cannot be told from an abandoned one, so it stays (it holds nothing).
      std::error_code size_error;
      if (is_main && fs::file_size(path, size_error) == 0 && !size_error) continue;
      if (is_main && !is_abandoned(path)) continue;
      if (!is_main) {
        fs::path main = path;
        main.replace_filename(name.substr(0, name.rfind('-')));
        // Those of a creation still under way stay (its main file sorts first and was kept).
        if (fs::exists(main)) continue;
      }
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a clean-up left for a later open
  }
}

std::string sqlite_name(const fs::path& absolute) {
  const std::u8string name = absolute.u8string();
  return {name.begin(), name.end()};
}

std::expected<void, Error> inspect_file(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error))
    return std::unexpected(Error{ErrorCode::NotAStore, "not a store: not a regular file"});
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return std::unexpected(Error{ErrorCode::Failed, "store error: " + error.message()});
  // SQLite would take an empty file for an empty database; it is never a store.
  if (size == 0)
    return std::unexpected(Error{ErrorCode::NotAStore, "not a store: the file is empty"});
  return {};
}

std::expected<void, Error> create_store(const fs::path& file, const char* vfs) {
  std::random_device random;
  fs::path temporary = file;
  temporary += ".new-" + hex(random());
  const std::string name = sqlite_name(temporary);

  std::expected<void, Error> made = [&]() -> std::expected<void, Error> {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(name.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, vfs);
    Connection db(raw);
    if (rc != SQLITE_OK) return std::unexpected(failure(raw, rc));
    if (auto written = write_new_store(db.get()); !written) return written;
    const int closed = db.close();
    if (closed != SQLITE_OK) return std::unexpected(failure(db.get(), closed));
    return {};
  }();

  std::error_code error;
  if (made) {
    // A hard link never replaces a file that appeared meanwhile; a file system without
    // them gets a rename, checked just before.
    fs::create_hard_link(temporary, file, error);
    if (error && !fs::exists(file)) {
      error.clear();
      fs::rename(temporary, file, error);
      if (error)
        made = std::unexpected(
            Error{ErrorCode::NotWritable, "store not writable: " + error.message()});
    }
    if (made) made = sync_folder(file.parent_path());
  }
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path leftover = temporary;
    leftover += suffix;
    fs::remove(leftover, ignored);
  }
  return made;
}

}  // namespace link_store::detail
