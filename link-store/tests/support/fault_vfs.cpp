/*
 * Wraps SQLite's default VFS in one that counts writes, truncations, syncs and deletes, and can
 * refuse one of them or cut the power there. Calls go on to the real files, while the layer
 * records what each changed sector held at the last sync and which new names and deletions are not
 * yet durable. settle_power_cut() uses these records to turn the files on disk into a state that a
 * cut could have left, then drops them. Connections must be closed before that call and before the
 * layer is destroyed.
 */
#include "fault_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string_view>

namespace store_test_support {

namespace {

namespace fs = std::filesystem;

// The unit in which unsynced changes are remembered and undone. A write of 24 bytes at offset 500
// touches sectors 0 and 1.
constexpr std::uint64_t sector_size = 512;

// What the layer knows of one file by name: what it held at its last sync.
struct FileState {
  // Stays zero for a file created through the layer until its first sync, so all of its contents
  // can be lost before then.
  std::uint64_t synced_size = 0;
  // The bytes each sector written or cut since the last sync held then (up to synced_size).
  std::map<std::uint64_t, std::string> synced_sectors;
  // Whether the file's entry in its folder survives a power cut.
  bool entry_durable = true;
  // Its first sync also syncs the folder (a journal or log SQLite created).
  bool syncs_folder = false;
};

}  // namespace

// The state shared by the VFS callbacks and the open files. SQLite and each FaultFile hold plain
// pointers to it, so it must keep its address while the VFS is registered.
struct FaultVfs::Impl {
  std::string name;
  sqlite3_vfs vfs{};
  // The default VFS that does the real work; it belongs to SQLite.
  sqlite3_vfs* real = nullptr;

  // The armed fault.
  enum class Mode { None, FailNth, PowerCut } mode = Mode::None;
  Kind fail_kind = Kind::Write;
  int fail_code = SQLITE_IOERR;
  // Counts from 1. With FailNth it counts operations of fail_kind alone, with PowerCut those of
  // all four kinds together.
  std::uint64_t nth = 0;
  // Makes a fault strike once: after it, FailNth lets everything through again, until the next
  // arming.
  bool fired = false;
  bool power_is_off = false;
  // Indexed by the numeric value of Kind, so a fifth kind needs a larger array.
  std::array<std::uint64_t, 4> counts{};
  std::uint64_t ios = 0;

  // Open files keep pointers to these values. A std::map does not move its nodes when others are
  // added, which a vector or a flat map would do.
  std::map<std::string, FileState> files;
  // Files deleted since the folder's last sync, with the bytes they held at their last sync.
  std::map<std::string, std::string> deleted;

  // Counts an operation of `kind`: the error code that refuses it, or SQLITE_OK.
  int count_io(Kind kind, int power_cut_code) {
    // Operations tried after the cut are refused without being counted, so the totals stay at the
    // point of the cut.
    if (power_is_off) return power_cut_code;
    const std::uint64_t of_kind = ++counts[static_cast<std::size_t>(kind)];
    ++ios;
    // Refusal comes before the real call, so the operation has no effect on the file. With Sync
    // and nth 2, the second sync fails and the third goes through.
    if (mode == Mode::FailNth && !fired && kind == fail_kind && of_kind == nth) {
      fired = true;
      return fail_code;
    }
    // The operation that meets the cut is itself not carried out, and all later ones are refused
    // as well.
    if (mode == Mode::PowerCut && !fired && ios == nth) {
      fired = true;
      power_is_off = true;
      return power_cut_code;
    }
    return SQLITE_OK;
  }

  // Deletions can no longer be undone, and all tracked names now survive a cut, whichever file's
  // sync brought this about.
  void folder_synced() {
    deleted.clear();
    for (auto& [path, state] : files) state.entry_durable = true;
  }
};

namespace {

using Impl = FaultVfs::Impl;

// A file opened through the layer: its own header, then the real VFS's file.
struct FaultFile {
  // Has to stay the first member: SQLite passes around a pointer to it, and file_of() casts that
  // pointer back to the whole struct.
  sqlite3_file base;
  Impl* owner;
  FileState* state;  // null for a file without a name
  // Points just behind this struct, into the same block of memory that SQLite allocated for the
  // file.
  sqlite3_file* real;
};

Impl& impl_of(sqlite3_vfs* vfs) { return *static_cast<Impl*>(vfs->pAppData); }
FaultFile& file_of(sqlite3_file* file) { return *reinterpret_cast<FaultFile*>(file); }
const sqlite3_io_methods& real_methods(const FaultFile& file) { return *file.real->pMethods; }

std::int64_t real_size(const FaultFile& file) {
  sqlite3_int64 size = 0;
  if (real_methods(file).xFileSize(file.real, &size) != SQLITE_OK) return 0;
  return size;
}

// Before a sector of a tracked file changes: keeps what it held at the file's last sync.
void remember_sector(FaultFile& file, std::uint64_t sector) {
  FileState& state = *file.state;
  // Only the first change since a sync is recorded. A second one would find bytes that were never
  // synced and store them as durable.
  if (state.synced_sectors.contains(sector)) return;
  const std::uint64_t start = sector * sector_size;
  std::string bytes;
  if (start < state.synced_size) {
    // With a synced size of 700, sector 0 keeps 512 bytes and sector 1 keeps 188. Sector 2 lies
    // beyond the synced size and is kept as an empty string.
    bytes.resize(static_cast<std::size_t>(std::min(sector_size, state.synced_size - start)));
    // A short read fills the rest with zeros, which is what the file held there.
    (void)real_methods(file).xRead(file.real, bytes.data(), static_cast<int>(bytes.size()),
                                   static_cast<sqlite3_int64>(start));
  }
  state.synced_sectors.emplace(sector, std::move(bytes));
}

void remember_range(FaultFile& file, std::uint64_t begin, std::uint64_t end) {
  // Files without a name have no state and are not tracked. The second test also keeps end - 1
  // from wrapping round when the range is empty at zero.
  if (file.state == nullptr || end <= begin) return;
  // `end` is exclusive, so a write of bytes 0 to 511 remembers sector 0 and not sector 1.
  for (std::uint64_t sector = begin / sector_size; sector <= (end - 1) / sector_size; ++sector) {
    remember_sector(file, sector);
  }
}

int file_close(sqlite3_file* raw) {
  FaultFile& file = file_of(raw);
  // Closing works with the power off too, so handles can be released before the files are settled.
  // The file's record stays in Impl::files, where settling finds it.
  const int rc = file.real->pMethods != nullptr ? real_methods(file).xClose(file.real) : SQLITE_OK;
  file.real->pMethods = nullptr;
  return rc;
}

int file_read(sqlite3_file* raw, void* buffer, int amount, sqlite3_int64 offset) {
  FaultFile& file = file_of(raw);
  // Reads are not counted as operations, but none succeeds once the power is off.
  if (file.owner->power_is_off) return SQLITE_IOERR_READ;
  return real_methods(file).xRead(file.real, buffer, amount, offset);
}

int file_write_counted(sqlite3_file* raw, const void* buffer, int amount, sqlite3_int64 offset) {
  FaultFile& file = file_of(raw);
  // Files without a name are neither counted nor failed.
  if (file.state != nullptr) {
    if (const int rc = file.owner->count_io(FaultVfs::Kind::Write, SQLITE_IOERR_WRITE); rc) {
      return rc;
    }
    const auto begin = static_cast<std::uint64_t>(offset);
    // Must come before the real write, which destroys the old bytes. It comes after the count, so
    // a refused write leaves no record.
    remember_range(file, begin, begin + static_cast<std::uint64_t>(amount));
  }
  return real_methods(file).xWrite(file.real, buffer, amount, offset);
}

// Memory running out in this layer's own bookkeeping (a program that makes allocations fail)
// is reported as a file system reports it.
int file_write(sqlite3_file* raw, const void* buffer, int amount, sqlite3_int64 offset) {
  // SQLite calls this from C code, which an exception must not unwind through.
  try {
    return file_write_counted(raw, buffer, amount, offset);
  } catch (const std::bad_alloc&) {
    return SQLITE_IOERR_NOMEM;
  }
}

int file_truncate_counted(sqlite3_file* raw, sqlite3_int64 size) {
  FaultFile& file = file_of(raw);
  if (file.state != nullptr) {
    if (const int rc = file.owner->count_io(FaultVfs::Kind::Truncate, SQLITE_IOERR_TRUNCATE); rc) {
      return rc;
    }
    const auto from = static_cast<std::uint64_t>(size);
    const auto to = static_cast<std::uint64_t>(real_size(file));
    // The range between the two sizes is what changes, whether the file shrinks or grows. Cutting
    // 2048 bytes to 1000 remembers sectors 1, 2 and 3, and this has to happen while their bytes
    // are still there.
    remember_range(file, std::min(from, to), std::max(from, to));
  }
  return real_methods(file).xTruncate(file.real, size);
}

// Memory running out in this layer's own bookkeeping (a program that makes allocations fail)
// is reported as a file system reports it.
int file_truncate(sqlite3_file* raw, sqlite3_int64 size) {
  try {
    return file_truncate_counted(raw, size);
  } catch (const std::bad_alloc&) {
    return SQLITE_IOERR_NOMEM;
  }
}

int file_sync(sqlite3_file* raw, int flags) {
  FaultFile& file = file_of(raw);
  if (file.state != nullptr) {
    // A refused sync returns before the records are touched, so all changes since the last good
    // sync can still be undone.
    if (const int rc = file.owner->count_io(FaultVfs::Kind::Sync, SQLITE_IOERR_FSYNC); rc) {
      return rc;
    }
  }
  const int rc = real_methods(file).xSync(file.real, flags);
  if (rc == SQLITE_OK && file.state != nullptr) {
    // After a real sync the present contents are the new baseline, so the old sectors and the old
    // size must go together.
    file.state->synced_sectors.clear();
    file.state->synced_size = static_cast<std::uint64_t>(real_size(file));
    if (file.state->syncs_folder) {
      // Only the first sync of such a file reaches the folder; later ones make nothing but its
      // contents durable.
      file.state->syncs_folder = false;
      file.owner->folder_synced();
    }
  }
  return rc;
}

int file_size(sqlite3_file* raw, sqlite3_int64* size) {
  FaultFile& file = file_of(raw);
  if (file.owner->power_is_off) return SQLITE_IOERR_FSTAT;
  return real_methods(file).xFileSize(file.real, size);
}

int file_lock(sqlite3_file* raw, int level) {
  FaultFile& file = file_of(raw);
  if (file.owner->power_is_off) return SQLITE_IOERR_LOCK;
  return real_methods(file).xLock(file.real, level);
}

int file_unlock(sqlite3_file* raw, int level) {
  FaultFile& file = file_of(raw);
  // Not refused with the power off, so SQLite can still let go of its locks while it unwinds from
  // the error.
  return real_methods(file).xUnlock(file.real, level);
}

int file_check_reserved_lock(sqlite3_file* raw, int* out) {
  FaultFile& file = file_of(raw);
  return real_methods(file).xCheckReservedLock(file.real, out);
}

int file_control(sqlite3_file* raw, int op, void* arg) {
  FaultFile& file = file_of(raw);
  return real_methods(file).xFileControl(file.real, op, arg);
}

int file_sector_size(sqlite3_file* raw) {
  FaultFile& file = file_of(raw);
  return real_methods(file).xSectorSize(file.real);
}

int file_device_characteristics(sqlite3_file* raw) {
  FaultFile& file = file_of(raw);
  return real_methods(file).xDeviceCharacteristics(file.real);
}

// Shared memory and memory maps go straight through: a store keeps its log's index in the
// heap (exclusive locking mode) and maps nothing, so these carry no data of the file.
int file_shm_map(sqlite3_file* raw, int page, int size, int extend, void volatile** out) {
  FaultFile& file = file_of(raw);
  // The method table below declares version 3 whatever the real VFS offers. Shared memory methods
  // exist from version 2 and fetch methods from version 3, so each wrapper checks the real version
  // before calling.
  if (real_methods(file).iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return real_methods(file).xShmMap(file.real, page, size, extend, out);
}

int file_shm_lock(sqlite3_file* raw, int offset, int n, int flags) {
  FaultFile& file = file_of(raw);
  if (real_methods(file).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return real_methods(file).xShmLock(file.real, offset, n, flags);
}

void file_shm_barrier(sqlite3_file* raw) {
  FaultFile& file = file_of(raw);
  if (real_methods(file).iVersion >= 2) real_methods(file).xShmBarrier(file.real);
}

int file_shm_unmap(sqlite3_file* raw, int delete_flag) {
  FaultFile& file = file_of(raw);
  // Mapping was refused for such a file, so there is nothing to undo and success is the right
  // answer.
  if (real_methods(file).iVersion < 2) return SQLITE_OK;
  return real_methods(file).xShmUnmap(file.real, delete_flag);
}

int file_fetch(sqlite3_file* raw, sqlite3_int64 offset, int amount, void** out) {
  FaultFile& file = file_of(raw);
  *out = nullptr;
  // SQLITE_OK with a null pointer tells SQLite that no mapping is to be had, and it reads through
  // xRead instead.
  if (real_methods(file).iVersion < 3) return SQLITE_OK;
  return real_methods(file).xFetch(file.real, offset, amount, out);
}

int file_unfetch(sqlite3_file* raw, sqlite3_int64 offset, void* pointer) {
  FaultFile& file = file_of(raw);
  if (real_methods(file).iVersion < 3) return SQLITE_OK;
  return real_methods(file).xUnfetch(file.real, offset, pointer);
}

constexpr sqlite3_io_methods fault_methods{
    .iVersion = 3,
    .xClose = file_close,
    .xRead = file_read,
    .xWrite = file_write,
    .xTruncate = file_truncate,
    .xSync = file_sync,
    .xFileSize = file_size,
    .xLock = file_lock,
    .xUnlock = file_unlock,
    .xCheckReservedLock = file_check_reserved_lock,
    .xFileControl = file_control,
    .xSectorSize = file_sector_size,
    .xDeviceCharacteristics = file_device_characteristics,
    .xShmMap = file_shm_map,
    .xShmLock = file_shm_lock,
    .xShmBarrier = file_shm_barrier,
    .xShmUnmap = file_shm_unmap,
    .xFetch = file_fetch,
    .xUnfetch = file_unfetch,
};

int vfs_open_counted(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* raw, int flags,
                     int* out_flags) {
  Impl& impl = impl_of(vfs);
  FaultFile& file = file_of(raw);
  // Cleared before the first return, because SQLite closes a file after a failed open if this
  // pointer is set.
  file.base.pMethods = nullptr;
  file.owner = &impl;
  file.state = nullptr;
  // The real file lies right behind the FaultFile; szOsFile, set in the constructor, asks SQLite
  // for room for both.
  file.real = reinterpret_cast<sqlite3_file*>(&file + 1);
  file.real->pMethods = nullptr;
  if (impl.power_is_off) return SQLITE_IOERR;
  std::error_code error;
  // Has to be asked before the real open, which may create the file.
  const bool existed = name != nullptr && fs::exists(fs::path(name), error);
  const int rc = impl.real->xOpen(impl.real, name, file.real, flags, out_flags);
  if (file.real->pMethods == nullptr) return rc;
  // Set even when the real open failed but left methods behind, as SQLite then calls xClose and
  // the real file is closed through ours.
  file.base.pMethods = &fault_methods;
  if (rc != SQLITE_OK || name == nullptr) return rc;

  // A file opened again finds its old record, so changes left unsynced by an earlier handle can
  // still be undone.
  auto [entry, added] = impl.files.try_emplace(name);
  FileState& state = entry->second;
  // A name that was not on disk starts from a blank record even if the layer has met it before;
  // old sectors would belong to another file.
  if (added || !existed) {
    state = FileState{};
    if (existed) {
      // Already on the disk before this layer saw it: all of it is durable.
      state.synced_size = static_cast<std::uint64_t>(real_size(file));
    } else {
      state.entry_durable = false;
      constexpr int folder_syncing =
          SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
      // A new log makes its own entry durable at its first sync. A new main database does not, and
      // has to wait until a log, a journal or a synced delete settles the folder.
      state.syncs_folder = (flags & folder_syncing) != 0;
    }
  }
  file.state = &state;
  return rc;
}

// Memory running out in this layer's own bookkeeping (a program that makes allocations fail)
// is reported as a file system reports it.
int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* raw, int flags,
             int* out_flags) {
  // If making the record runs out of memory, the real file is already open and its methods are
  // set, so SQLite still closes it.
  try {
    return vfs_open_counted(vfs, name, raw, flags, out_flags);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

std::string read_whole(const fs::path& path) {
  std::error_code error;
  std::string bytes(static_cast<std::size_t>(fs::file_size(path, error)), '\0');
  if (error) return {};
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The bytes `path` held at its last sync: its bytes now with the sectors written since put
// back, cut to its synced size.
std::string synced_bytes(const fs::path& path, const FileState& state) {
  std::string bytes = read_whole(path);
  // Cuts off what was appended, or fills with zeros what was truncated away, so that every
  // remembered sector has a place to go back to.
  bytes.resize(static_cast<std::size_t>(state.synced_size));
  for (const auto& [sector, old] : state.synced_sectors) {
    const std::uint64_t start = sector * sector_size;
    // Sectors beyond the synced size held nothing then. With 700 synced bytes, sector 1 gets its
    // 188 bytes back at offset 512 and sector 2 is passed over.
    if (start >= state.synced_size) continue;
    bytes.replace(static_cast<std::size_t>(start), old.size(), old);
  }
  return bytes;
}

int vfs_delete_counted(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  Impl& impl = impl_of(vfs);
  if (const int rc = impl.count_io(FaultVfs::Kind::Delete, SQLITE_IOERR_DELETE); rc) return rc;
  // Left empty when the name itself would not survive a cut: undoing the deletion of such a file
  // must not bring it back.
  std::optional<std::string> before;
  if (auto found = impl.files.find(name); found != impl.files.end()) {
    // The old contents are rebuilt from the file on disk, so this has to run before the real
    // delete.
    if (found->second.entry_durable) before = synced_bytes(name, found->second);
    impl.files.erase(found);
  } else if (std::error_code error; fs::exists(fs::path(name), error)) {
    // A file this layer never opened has no unsynced changes on record, so its present bytes count
    // as durable.
    before = read_whole(name);
  }
  const int rc = impl.real->xDelete(impl.real, name, sync_folder);
  // Kept only if the real delete succeeded. A later deletion of the same name replaces the bytes
  // of an earlier one.
  if (rc == SQLITE_OK && before) impl.deleted.insert_or_assign(name, std::move(*before));
  // Runs after the line above, so a delete that syncs the folder also drops its own entry and
  // cannot be undone.
  if (rc == SQLITE_OK && sync_folder != 0) impl.folder_synced();
  return rc;
}

// Memory running out in this layer's own bookkeeping (a program that makes allocations fail)
// is reported as a file system reports it.
int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  try {
    return vfs_delete_counted(vfs, name, sync_folder);
  } catch (const std::bad_alloc&) {
    return SQLITE_IOERR_NOMEM;
  }
}

int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  Impl& impl = impl_of(vfs);
  if (impl.power_is_off) return SQLITE_IOERR_ACCESS;
  return impl.real->xAccess(impl.real, name, flags, out);
}

int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  // The real VFS must be passed its own pointer, not ours, because it finds its private data
  // through that. The forwarding functions below do the same.
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xFullPathname(real, name, size, out);
}

void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xDlOpen(real, name);
}

void vfs_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = impl_of(vfs).real;
  real->xDlError(real, size, out);
}

// Returns a pointer to a function; the shape of the declaration is the one SQLite gives xDlSym.
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xDlSym(real, library, symbol);
}

void vfs_dl_close(sqlite3_vfs* vfs, void* library) {
  sqlite3_vfs* real = impl_of(vfs).real;
  real->xDlClose(real, library);
}

int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xRandomness(real, size, out);
}

int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xSleep(real, microseconds);
}

int vfs_current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xCurrentTime(real, out);
}

int vfs_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = impl_of(vfs).real;
  return real->xGetLastError != nullptr ? real->xGetLastError(real, size, out) : 0;
}

int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* real = impl_of(vfs).real;
  // The integer clock exists from version 2 of the VFS and may be null even there, so the older
  // one in days stands behind it.
  if (real->iVersion >= 2 && real->xCurrentTimeInt64 != nullptr) {
    return real->xCurrentTimeInt64(real, out);
  }
  double days = 0;
  // SQLite wants the Julian day in milliseconds, and a day has 86400000 of them: 2440587.5 days
  // become 210866760000000.
  const int rc = real->xCurrentTime(real, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

void write_at(const fs::path& path, std::uint64_t offset, std::string_view bytes) {
  // Opened for reading as well as writing, because output mode alone would empty the file first.
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_whole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

FaultVfs::FaultVfs(std::string name) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.name = std::move(name);
  impl.real = sqlite3_vfs_find(nullptr);
  // zName points into impl.name and pAppData at the Impl, so neither may change while the VFS is
  // registered. Version 2 is enough for the integer clock; the system call members belong to
  // version 3 and stay null.
  impl.vfs = sqlite3_vfs{
      .iVersion = 2,
      .szOsFile = static_cast<int>(sizeof(FaultFile)) + impl.real->szOsFile,
      .mxPathname = impl.real->mxPathname,
      .pNext = nullptr,
      .zName = impl.name.c_str(),
      .pAppData = &impl,
      .xOpen = vfs_open,
      .xDelete = vfs_delete,
      .xAccess = vfs_access,
      .xFullPathname = vfs_full_pathname,
      .xDlOpen = vfs_dl_open,
      .xDlError = vfs_dl_error,
      .xDlSym = vfs_dl_sym,
      .xDlClose = vfs_dl_close,
      .xRandomness = vfs_randomness,
      .xSleep = vfs_sleep,
      .xCurrentTime = vfs_current_time,
      .xGetLastError = vfs_get_last_error,
      .xCurrentTimeInt64 = vfs_current_time_int64,
      .xSetSystemCall = nullptr,
      .xGetSystemCall = nullptr,
      .xNextSystemCall = nullptr,
  };
  // The zero keeps the usual default VFS in place, so only a database opened with this layer's
  // name goes through it.
  sqlite3_vfs_register(&impl.vfs, 0);
}

// Unregisters before impl_ is freed, since SQLite's list of VFSes holds a pointer into it.
FaultVfs::~FaultVfs() { sqlite3_vfs_unregister(&impl_->vfs); }

const char* FaultVfs::name() const { return impl_->name.c_str(); }

void FaultVfs::fail_nth(Kind kind, std::uint64_t n, int code) {
  // Resetting first makes n count from this call, and also turns the power back on after an
  // earlier cut. An n of 0 never fires, as the counters are raised before they are compared.
  disarm();
  impl_->mode = Impl::Mode::FailNth;
  impl_->fail_kind = kind;
  impl_->nth = n;
  impl_->fail_code = code;
}

void FaultVfs::cut_power_at(std::uint64_t n) {
  disarm();
  impl_->mode = Impl::Mode::PowerCut;
  impl_->nth = n;
}

void FaultVfs::disarm() {
  // Clears the fault and the counters but not the records of files and deletions, so tracking
  // carries on from one armed fault to the next.
  impl_->mode = Impl::Mode::None;
  impl_->fired = false;
  impl_->power_is_off = false;
  impl_->counts = {};
  impl_->ios = 0;
}

bool FaultVfs::fired() const { return impl_->fired; }

std::uint64_t FaultVfs::count(Kind kind) const {
  return impl_->counts[static_cast<std::size_t>(kind)];
}

// Counting goes on with no fault armed, so a first run gives the number of operations, and later
// runs can cut the power at 1, 2 and so on up to it.
std::uint64_t FaultVfs::io_count() const { return impl_->ios; }

// Works on the files directly, not through SQLite. Each unsynced name, size, sector and deletion
// is decided separately, so Tear can leave mixtures such as the new size with some of the old
// sectors.
std::uint64_t FaultVfs::settle_power_cut(Unsynced unsynced, std::uint64_t seed) {
  Impl& impl = *impl_;
  // The same seed gives the same result for the same records, because the maps are walked in name
  // and sector order.
  std::mt19937_64 random(seed);
  // Whether one unsynced change is undone by the cut.
  const auto undone = [&] {
    switch (unsynced) {
      case Unsynced::Keep: return false;
      case Unsynced::Drop: return true;
      case Unsynced::Tear: return random() % 2 == 0;
    }
    return true;
  };
  // Counts sectors put back, not files removed, sizes undone or deletions reversed.
  std::uint64_t reverted = 0;
  for (const auto& [name, state] : impl.files) {
    const fs::path path(name);
    std::error_code error;
    if (!fs::exists(path, error)) continue;
    // Only an entry that is not durable asks for a decision, so the others use up no random
    // number.
    if (!state.entry_durable && undone()) {
      fs::remove(path, error);
      continue;
    }
    const auto size_now = static_cast<std::uint64_t>(fs::file_size(path, error));
    // The size is decided apart from the contents: the file keeps its present length or goes back
    // to the synced one.
    const std::uint64_t final_size =
        size_now == state.synced_size || !undone() ? size_now : state.synced_size;
    // Undoing a truncation needs the length back before the lost sectors are written into it.
    if (final_size > size_now) fs::resize_file(path, final_size, error);
    for (const auto& [sector, old] : state.synced_sectors) {
      const std::uint64_t start = sector * sector_size;
      if (start >= final_size || !undone()) continue;
      // Past the synced size a sector held nothing: zeros stand in for it.
      std::string bytes = old;
      // Say 700 bytes were synced, the file now has 1500 and keeps that size. Sector 1 gets its
      // 188 old bytes and zeros up to 512, and sector 2 gets 476 zeros. With the size back at 700,
      // sector 1 gets just the 188.
      bytes.resize(static_cast<std::size_t>(std::min(sector_size, final_size - start)), '\0');
      write_at(path, start, bytes);
      ++reverted;
    }
    // Shrinks the file where its growth was undone; the sectors written above never reach past
    // final_size.
    fs::resize_file(path, final_size, error);
  }
  for (const auto& [name, bytes] : impl.deleted) {
    std::error_code error;
    // A file that has since taken the name is left alone, and the deleted one is not brought back
    // over it.
    if (fs::exists(fs::path(name), error) || !undone()) continue;
    write_whole(name, bytes);
  }
  // The state pointers of open files lead into this map, so all handles have to be closed by now.
  // A later open finds the settled file and takes all of it as durable.
  impl.files.clear();
  impl.deleted.clear();
  // Turns the power back on, so the database can be opened through the same layer again to see
  // what it recovers.
  disarm();
  return reverted;
}

}  // namespace store_test_support
