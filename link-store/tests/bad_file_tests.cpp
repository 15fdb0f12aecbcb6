// Unit tests of ViewStore::open and load on files that are not usable stores: each gets its
// error phrase, and the folder is left byte for byte as it was (no file written, made or
// removed, no -wal or -shm left beside it). A store open in another process is this program
// again, started as
//   link-store-bad-file-tests --open-store FILE
// which exits with 0 when it opened FILE as a store, 10 on "store in use", 1 otherwise. On
// Linux, run as root, the read-only file is opened by this program started as
//   link-store-bad-file-tests --open-as-nobody FILE
// which gives up root for the user nobody first (root may write any file), and exits with 0
// when the open is refused as "store not writable", 1 otherwise.
#define HARNESS_MODULE "link_store::bad_file_tests"

#include <sqlite3.h>

#ifdef __linux__
#include <grp.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"
#include "test_support/self_process.hpp"

namespace link_store::bad_file_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using store_test_support::folder_contents;
using store_test_support::ScratchFolder;

constexpr int child_in_use = 10;

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL text made of constants on `file` with a plain SQLite connection; the SQLite
// result code.
int run_sql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

// A store at `file` holding `rows` closed turns with long texts, closed again.
void make_store(const fs::path& file, std::uint64_t rows) {
  std::vector<Json> turns;
  for (std::uint64_t n = 1; n <= rows; ++n) {
    turns.push_back(test_support::closed_turn(2 * n, {2 * n + 1}));
    turns.back()["input"] = std::string(200, 'x');
  }
  DigestView view;
  (void)view.apply_delta(Json::object({{"version", 3}, {"from", 0}, {"turns", turns}}).dump());
  view.note_own_send("u-1");
  std::expected<ViewStore, link_store::Error> store = ViewStore::open(file);
  if (store) (void)store->save(view);
}

void resize(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

// Pieces of a store's schema, for files that have some of them: the marks of a store of
// schema version 1 or 2, and each table as the first schema made it.
constexpr std::string_view marks_1 = "PRAGMA application_id = 1280005715; PRAGMA user_version = 1;";
constexpr std::string_view marks_2 = "PRAGMA application_id = 1280005715; PRAGMA user_version = 2;";
constexpr std::string_view rows_table =
    "CREATE TABLE view_rows(position INTEGER PRIMARY KEY, text BLOB NOT NULL) STRICT;";
constexpr std::string_view state_table =
    "CREATE TABLE view_state(id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL)"
    " STRICT; INSERT INTO view_state VALUES(1, 0);";
constexpr std::string_view sends_table =
    "CREATE TABLE own_sends(position INTEGER PRIMARY KEY, msg_id BLOB NOT NULL) STRICT;";
constexpr std::string_view values_table =
    "CREATE TABLE app_values(key BLOB PRIMARY KEY, value BLOB NOT NULL) STRICT;";
constexpr std::string_view sends_index =
    "CREATE UNIQUE INDEX own_sends_by_msg_id ON own_sends(msg_id);";
constexpr std::string_view wal_mode = "PRAGMA journal_mode=WAL;";

// Makes the file by running the pieces of SQL given, in order, with a plain connection.
auto file_of(std::initializer_list<std::string_view> pieces) {
  std::string sql;
  for (const std::string_view piece : pieces) sql += piece;
  return [sql](const fs::path&, const fs::path& file) { run_sql(file, sql.c_str()); };
}

// The page size an SQLite file's header gives (bytes 16 and 17, big-endian; 1 for 65536).
std::size_t page_size(const fs::path& file) {
  unsigned char header[18] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const std::size_t size = std::size_t{header[16]} << 8 | header[17];
  return size == 1 ? 65536 : size;
}

void overwrite(const fs::path& file, std::uintmax_t offset, std::size_t count, char byte) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  const std::string bytes(count, byte);
  io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

HARNESS_TEST(files_that_are_not_usable_stores_are_refused_and_left_as_they_were) {
  struct Case {
    std::string_view name;
    // Makes the file "store.db" (or what stands at its name) in the folder.
    std::function<void(const fs::path& folder, const fs::path& file)> make;
    std::string_view error;  // the whole error, or its start when it ends with ": "
    // Damage in the rows or the version, which open does not read: the open succeeds and
    // the load gives the error.
    bool at_load = false;
  };
  const Case cases[] = {
      {"a text file", [](auto&, auto& file) { write_file(file, "hello, not a database\n"); },
       "not a store: "},
      // An empty file might be a store cut short as much as a placeholder: refused, never
      // taken for an empty view.
      {"an empty file", [](auto&, auto& file) { write_file(file, ""); },
       "not a store: the file is empty"},
      {"the first bytes of an SQLite header only",
       [](auto&, auto& file) { write_file(file, std::string_view("SQLite format 3\0\x10\0", 18)); },
       "not a store: "},
      {"a folder", [](auto&, auto& file) { fs::create_directory(file); },
       "not a store: not a regular file"},
      {"another application's SQLite database",
       [](auto&, auto& file) { run_sql(file, "CREATE TABLE t(x); INSERT INTO t VALUES(1);"); },
       "not a store: an SQLite database of another application (application_id 0x00000000)"},
      {"another application's SQLite database with an application_id",
       [](auto&, auto& file) {
         run_sql(file, "PRAGMA application_id = 305419896; CREATE TABLE view_rows(x);");
       },
       "not a store: an SQLite database of another application (application_id 0x12345678)"},
      {"a store of a newer schema",
       [](auto&, auto& file) {
         make_store(file, 3);
         run_sql(file, "PRAGMA user_version = 7;");
       },
       "store too new: schema version 7, this library reads versions up to 3"},
      {"a newer store whose header lags behind its write-ahead log",
       [](const fs::path& folder, const fs::path& file) {
         // Copied while the newer library had it open: the change of version is still in
         // the log, which must stay there.
         const fs::path original = folder / "original.db";
         make_store(original, 3);
         sqlite3* db = nullptr;
         sqlite3_open_v2(original.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
         sqlite3_exec(db, "PRAGMA wal_autocheckpoint = 0; PRAGMA user_version = 4;", nullptr,
                      nullptr, nullptr);
         fs::copy_file(original, file);
         fs::copy_file(original.string() + "-wal", file.string() + "-wal");
         sqlite3_close(db);
         fs::remove(original);
       },
       "store too new: schema version 4, this library reads versions up to 3"},
      {"a store without a schema version",
       [](auto&, auto& file) {
         make_store(file, 3);
         run_sql(file, "PRAGMA user_version = 0;");
       },
       "store damaged: schema version 0"},
      {"a store without its version row",
       [](auto&, auto& file) {
         make_store(file, 3);
         run_sql(file, "DELETE FROM view_state;");
       },
       "store damaged: no version", true},
      {"a store with a gap in its rows",
       [](auto&, auto& file) {
         make_store(file, 3);
         run_sql(file, "DELETE FROM view_rows WHERE position = 1;");
       },
       "store damaged: no row at position 1", true},
      {"a store without its sends table",
       [](auto&, auto& file) {
         make_store(file, 3);
         run_sql(file, "DROP TABLE own_sends;");
       },
       "store damaged: no such table: own_sends"},
      {"a store cut to half its size",
       [](auto&, auto& file) {
         make_store(file, 300);
         resize(file, fs::file_size(file) / 2);
       },
       "store damaged: "},
      {"a store cut inside its header",
       [](auto&, auto& file) {
         make_store(file, 3);
         resize(file, 60);
       },
       "not a store: "},
      {"a store with its second page overwritten",
       [](auto&, auto& file) {
         make_store(file, 300);
         const std::size_t page = page_size(file);
         overwrite(file, page, page, '\x5a');
       },
       "store damaged: ", true},
      // Put back in rollback-journal mode by another tool: the switch to WAL mode would
      // write its header, so it is checked whole first.
      {"a damaged store in rollback-journal mode",
       [](auto&, auto& file) {
         make_store(file, 300);
         run_sql(file, "PRAGMA journal_mode=DELETE;");
         const std::size_t page = page_size(file);
         overwrite(file, 3 * page, page, '\x5a');
       },
       "store damaged: "},
      // Files with a store's marks that lack what it reads, or what bringing it up to date
      // needs: refused before the switch to WAL mode (which writes the header of a file in
      // rollback-journal mode) and before any migration.
      {"the marks of a store and no tables", file_of({marks_2}),
       "store damaged: no such table: view_rows"},
      {"the marks of a store and no tables, in WAL mode", file_of({marks_2, wal_mode}),
       "store damaged: no such table: view_rows"},
      {"a store without its rows' text",
       file_of({marks_2, "CREATE TABLE view_rows(position INTEGER PRIMARY KEY, body BLOB);",
                state_table, sends_table, values_table, sends_index}),
       "store damaged: no such column: text"},
      {"a store whose app values have no key to replace by",
       file_of({marks_2, rows_table, state_table, sends_table,
                "CREATE TABLE app_values(key BLOB, value BLOB);", sends_index}),
       "store damaged: "},
      {"a store of the second schema whose rows have an item id already",
       file_of({marks_2,
                "CREATE TABLE view_rows(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
                " item_id INTEGER) STRICT;",
                state_table, sends_table, values_table, sends_index}),
       "store damaged: an older schema with a column of version 3"},
      {"a store of the first schema whose state has an item counter already",
       file_of({marks_1, rows_table,
                "CREATE TABLE view_state(id INTEGER PRIMARY KEY, version INTEGER NOT NULL,"
                " Next_Item_Id INTEGER) STRICT; INSERT INTO view_state VALUES(1, 0, 0);",
                sends_table}),
       "store damaged: an older schema with a column of version 3"},
      {"a store of the first schema and no tables", file_of({marks_1}),
       "store damaged: no such table: view_rows"},
      {"a store of the first schema without its rows table, in WAL mode",
       file_of({marks_1, state_table, sends_table, wal_mode}),
       "store damaged: no such table: view_rows"},
      {"a store of the first schema without its sends table",
       file_of({marks_1, rows_table, state_table}), "store damaged: no such table: own_sends"},
      {"a store of the first schema whose sends are a view",
       file_of({marks_1, rows_table, state_table,
                "CREATE VIEW own_sends AS SELECT 0 AS position, x'00' AS msg_id;"}),
       "store damaged: a table of schema version 1 is not a table"},
      {"a store of the first schema with a table of the second",
       file_of({marks_1, rows_table, state_table, sends_table, values_table}),
       "store damaged: schema version 1 with a table or index of version 2"},
      {"a store of the first schema with a msg-id noted twice",
       file_of({marks_1, rows_table, state_table, sends_table,
                "INSERT INTO own_sends VALUES(0, x'75'), (1, x'75');"}),
       "store damaged: a msg-id noted twice in the sends"},
      {"a path inside a plain file",
       [](const fs::path& folder, auto&) { write_file(folder / "plain", "text"); },
       "store not writable: "},
  };
  for (const Case& c : cases) {
    const ScratchFolder folder("bad-file");
    fs::path file = folder / "store.db";
    c.make(folder.path(), file);
    if (c.name == "a path inside a plain file") file = folder / "plain" / "store.db";
    const auto before = folder_contents(folder.path());
    const link_store::Error refusal = [&] {
      const std::expected<ViewStore, link_store::Error> store = ViewStore::open(file);
      if (!c.at_load) {
        HARNESS_CHECK(!store.has_value(), std::string(c.name) + ": opened");
        return store.error();
      }
      HARNESS_CHECK(store.has_value(), std::string(c.name) + ": not opened");
      const auto view = store->load();
      HARNESS_CHECK(!view.has_value(), std::string(c.name) + ": loaded");
      return view.error();
    }();
    const std::string& error = refusal.message;
    HARNESS_CHECK(store_test_support::code_fits_message(refusal),
                  std::string(c.name) + ": " + error);
    if (c.error.ends_with(": ")) {
      HARNESS_CHECK(error.starts_with(c.error) && error.size() > c.error.size(),
                    std::string(c.name) + ": " + error);
    } else {
      HARNESS_CHECK_EQ(error, c.error, c.name);
    }
    HARNESS_CHECK(folder_contents(folder.path()) == before,
                  std::string(c.name) + ": the folder changed");
  }
}

HARNESS_TEST(a_row_that_no_longer_reads_as_json_is_damage_when_loaded) {
  const ScratchFolder folder("bad-row");
  const fs::path file = folder / "store.db";
  make_store(file, 3);
  run_sql(file, "UPDATE view_rows SET text = CAST('{\"input\":' AS BLOB) WHERE position = 1;");
  const auto before = folder_contents(folder.path());
  {
    const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
    const std::expected<DigestView, link_store::Error> view = store.load();
    HARNESS_CHECK(!view.has_value());
    HARNESS_CHECK_EQ(view.error().code, link_store::ErrorCode::Damaged);
    HARNESS_CHECK_EQ(view.error().message,
                     "store damaged: bad saved rows: row 1: EOF while parsing a value at line 1 "
                     "column 10");
  }
  HARNESS_CHECK(folder_contents(folder.path()) == before, "the folder changed");
}

HARNESS_TEST(a_read_only_file_is_not_writable) {
  const ScratchFolder folder("read-only");
  const fs::path file = folder / "store.db";
  make_store(file, 3);
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const auto before = folder_contents(folder.path());
  // Permissions do not stop root: on Linux, a process of this program that has given up
  // root tries instead. Wine run as root writes the file anyway: nothing to test there.
  if (std::FILE* writable = std::fopen(file.string().c_str(), "r+b")) {
    std::fclose(writable);
#ifdef __linux__
    if (::geteuid() == 0) {
      HARNESS_CHECK_EQ(test_support::run_self({"--open-as-nobody", file.string()}), 0);
      HARNESS_CHECK(folder_contents(folder.path()) == before, "the folder changed");
      fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
      return;
    }
#endif
    harness::out() << "skipped: a read-only file does not stop this user from writing it\n";
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    return;
  }
  const std::expected<ViewStore, link_store::Error> store = ViewStore::open(file);
  HARNESS_CHECK(!store.has_value());
  HARNESS_CHECK_EQ(store.error(), (link_store::Error{link_store::ErrorCode::NotWritable,
                                                     "store not writable: the file is read-only"}));
  HARNESS_CHECK(folder_contents(folder.path()) == before, "the folder changed");
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

HARNESS_TEST(a_store_open_elsewhere_is_in_use) {
  const ScratchFolder folder("in-use");
  const fs::path file = folder / "store.db";
  {
    const ViewStore holder = HARNESS_CHECK_OK(ViewStore::open(file));
    const std::expected<ViewStore, link_store::Error> here = ViewStore::open(file);
    HARNESS_CHECK(!here.has_value());
    HARNESS_CHECK_EQ(here.error().code, link_store::ErrorCode::InUse, here.error().message);
    HARNESS_CHECK(here.error().message.starts_with("store in use: "), here.error().message);
    HARNESS_CHECK_EQ(test_support::run_self({"--open-store", file.string()}), child_in_use);
    HARNESS_CHECK(!fs::exists(file.string() + "-shm"));
  }
  // Closed, it may be opened again, by another process too.
  HARNESS_CHECK_EQ(test_support::run_self({"--open-store", file.string()}), 0);
  HARNESS_CHECK_OK(ViewStore::open(file));
}

}  // namespace link_store::bad_file_tests

namespace {

namespace tests = link_store::bad_file_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_read_only_file_is_not_writable_test,
    &tests::a_row_that_no_longer_reads_as_json_is_damage_when_loaded_test,
    &tests::a_store_open_elsewhere_is_in_use_test,
    &tests::files_that_are_not_usable_stores_are_refused_and_left_as_they_were_test,
};
HARNESS_VERIFY_REGISTRY(registry);

// The other process of a_store_open_elsewhere_is_in_use.
int open_store(const char* file) {
  const std::expected<link_store::ViewStore, link_store::Error> store =
      link_store::ViewStore::open(file);
  if (store) return 0;
  return store.error().code == link_store::ErrorCode::InUse &&
                 store.error().message.starts_with("store in use: ")
             ? 10
             : 1;
}

#ifdef __linux__
// The other process of a_read_only_file_is_not_writable, run as root: gives up root for the
// user and group nobody (65534), then opens the read-only FILE.
int open_as_nobody(const char* file) {
  constexpr gid_t nobody_group = 65534;
  constexpr uid_t nobody = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_group) != 0 || ::setuid(nobody) != 0) {
    std::perror("giving up root");
    return 1;
  }
  const std::expected<link_store::ViewStore, link_store::Error> store =
      link_store::ViewStore::open(file);
  if (store) {
    std::fputs("the read-only file opened as a store\n", stderr);
    return 1;
  }
  if (store.error().code != link_store::ErrorCode::NotWritable ||
      store.error().message != "store not writable: the file is read-only") {
    std::fprintf(stderr, "%s\n", store.error().message.c_str());
    return 1;
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--open-store") return open_store(argv[2]);
#ifdef __linux__
  if (argc == 3 && std::string_view(argv[1]) == "--open-as-nobody") {
    return open_as_nobody(argv[2]);
  }
#endif
  return harness::test_main(argc, argv, registry);
}
