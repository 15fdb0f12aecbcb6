// fault_vfs.hpp: an SQLite file layer (VFS) for tests that fails file operations on purpose,
// as a full disk, a failing device or a power cut would.
//
// It wraps the platform's default VFS (sqlite3_vfs_find(nullptr)) under a name of its own;
// a connection opened with that name does all its file work through it. Two kinds of fault:
//
//   * fail_nth(kind, n, code): the n-th write, sync, truncate or delete (each kind counted
//     on its own, from 1, over every file) is not done and returns `code` (SQLite's own I/O
//     error codes: SQLITE_IOERR_WRITE, SQLITE_FULL, SQLITE_IOERR_FSYNC, ...). Once only:
//     the operations after it work again, as after a disk that had room again.
//   * cut_power_at(n): the n-th I/O (writes, syncs, truncates and deletes counted together)
//     and everything after it fails with an I/O error, as if the machine had stopped. Once
//     every connection is closed, settle_power_cut() puts the files into a state the cut
//     could have left on a disk:
//       - Writes not yet synced (per file: a sync makes that file's writes durable) are
//         kept, dropped, or torn: each 512-byte sector they touched keeps its new bytes or
//         gets back the bytes it held at the file's last sync, chosen by a generator seeded
//         by the caller. A file's size likewise is its size at the last sync when dropped.
//       - A truncate not followed by a sync of that file is at risk in the same way.
//       - A file created since the folder was last synced may vanish, and a file deleted
//         since then may come back with the bytes it held at its last sync. The folder
//         counts as synced by a delete asked to sync it, and by the first sync of a
//         journal or log file that SQLite created (as SQLite's unix layer syncs the folder
//         then). A file that already stood when first opened here counts as durable.
//     Not modelled: a sector written partly (sectors are whole, old or new), bytes written
//     but damaged, a sync that reports success without reaching the disk, reordering of
//     writes inside one synced batch beyond keep/drop/tear, and files that SQLite opens
//     without a name (temporary files, passed straight through and not counted).
//
// The VFS is registered for the object's life and must outlive the connections opened with
// it. It is test code: one object per test, used from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace store_test_support {

class FaultVfs {
 public:
  enum class Kind { Write, Sync, Truncate, Delete };
  enum class Unsynced { Keep, Drop, Tear };

  // Registers the layer as `name` (not as the default VFS).
  explicit FaultVfs(std::string name);
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;
  FaultVfs(FaultVfs&&) = delete;
  FaultVfs& operator=(FaultVfs&&) = delete;
  ~FaultVfs();

  [[nodiscard]] const char* name() const;

  // Arms one fault; arming replaces the one armed before. Counting starts again at arming.
  void fail_nth(Kind kind, std::uint64_t n, int code);
  void cut_power_at(std::uint64_t n);
  // No fault; the counts start again.
  void disarm();

  // Whether the armed fault has happened.
  [[nodiscard]] bool fired() const;
  // The operations of `kind` done or refused since arming, and all I/Os counted together.
  [[nodiscard]] std::uint64_t count(Kind kind) const;
  [[nodiscard]] std::uint64_t io_count() const;

  // After a power cut, with every connection through this layer closed: rewrites the files
  // as the cut could have left them (see the top of the file), forgets them, and disarms.
  // Returns how many sectors were put back to their synced bytes.
  std::uint64_t settle_power_cut(Unsynced unsynced, std::uint64_t seed);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace store_test_support
