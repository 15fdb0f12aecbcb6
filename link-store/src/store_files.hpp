// store_files.hpp: a store's files on the platform's file system: what stands at a path,
// a new store made under a temporary name and put in place whole, the temporaries an
// interrupted creation leaves, and the file name as SQLite takes it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "link_store/store.hpp"

namespace link_store::detail {

// Looks at what stands at an existing path without opening it: refuses what is not a
// regular file and an empty file ("not a store"). It opens no file descriptor, which would
// release the locks that a store in this process holds on the file.
[[nodiscard]] std::expected<void, Error> inspect_file(const std::filesystem::path& file);

// Makes a new, empty store at `file`, which does not exist: in a temporary file beside it,
// put in place whole once complete, so that a process killed on the way never leaves a
// half-made store under the name. When another process puts a file there first, that file
// is left alone (the caller then checks it as any existing file). `vfs` names the SQLite
// file layer to use (null: the default).
[[nodiscard]] std::expected<void, Error> create_store(const std::filesystem::path& file,
                                                      const char* vfs);

// Whether `name`, in the folder of the store named `store_name`, is one of the temporary
// files a creation of that store makes ("store.db.new-0x0123ABCD", and its "-journal",
// "-wal" or "-shm"), left behind by a creation that was interrupted.
[[nodiscard]] bool is_stale_temporary(std::string_view store_name, std::string_view name);
// Removes those beside `file` whose creation is over (see create_store: a creation keeps
// its file locked), as best it can. Called once the store is held.
void remove_stale_temporaries(const std::filesystem::path& file) noexcept;

// The file name as SQLite takes it: UTF-8 bytes of the absolute path, so that a name can
// never be read as a URI ("file:...") whatever it holds.
[[nodiscard]] std::string sqlite_name(const std::filesystem::path& absolute);

}  // namespace link_store::detail
