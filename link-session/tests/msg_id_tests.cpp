// The msg-ids a session makes are never made twice: not by a run that follows one killed
// while its saves failed (a full disk, an I/O error), not by a run that follows one killed
// after saves that worked, and never an id whose echo the rows hold. The full disk is real:
// the child process that plays the killed app may write no byte to any file (RLIMIT_FSIZE
// 0), so that SQLite's writes fail as on a full disk, and it then kills itself with SIGKILL
// (Linux only; elsewhere that test is ignored). The I/O errors come from the store's fault
// layer (store_test_support::FaultVfs).
#define HARNESS_MODULE "link_session::msg_id_tests"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include <sqlite3.h>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "open_with_vfs.hpp"
#include "opener.hpp"
#include "support/fault_vfs.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"
#include "test_support/self_process.hpp"

namespace link_session::msg_id_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using test_support::closed_turn;
using test_support::delta;
using test_support::open_turn;

constexpr int sends_while_full = 5;

#if defined(__linux__)
constexpr harness::TestOptions on_this_platform{};

// The killed app: one send saved, then the disk full, five sends told so (their ids written
// to standard output, one a line), then SIGKILL.
int full_disk_app(const char* file) {
  std::expected<Session, link_store::Error> opened = Session::open(file);
  if (!opened) return 2;
  Session& session = *opened;
  (void)session.start();
  if (session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")})).save_error) return 3;
  const Sent saved = session.send("saved");
  if (saved.step.save_error) return 4;
  std::printf("%s\n", saved.msg_id.c_str());
  const test_support::FullDisk full;  // till the kill
  for (int i = 0; i < sends_while_full; ++i) {
    const Sent sent = session.send("while full " + std::to_string(i));
    if (!sent.step.save_error || sent.msg_id.empty()) return 5;
    std::printf("%s\n", sent.msg_id.c_str());
  }
  (void)std::fflush(stdout);
  (void)raise(SIGKILL);
  return 6;
}

// What the killed app wrote, a line each, once it is gone.
std::vector<std::string> ids_of_killed_app(const fs::path& file) {
  return test_support::lines_of_killed_self({"--full-disk-app", file.string()})
      .value_or(std::vector<std::string>{});
}
#else
constexpr harness::TestOptions on_this_platform{
    .ignored = true, .ignore_message = "needs RLIMIT_FSIZE and SIGKILL (Linux)"};
int full_disk_app(const char*) { return 1; }
std::vector<std::string> ids_of_killed_app(const fs::path&) { return {}; }
#endif

}  // namespace

// The first id the killed app handed out was sent by its transport before the kill, and its
// echo arrives in the next run: it is not taken for a new send's, and every new send stays
// pending until its own echo comes.
HARNESS_TEST(msg_ids_handed_out_while_saves_failed_are_never_made_again, on_this_platform) {
  const store_test_support::ScratchFolder folder("failed-save-ids");
  const fs::path file = folder / "session.db";
  std::vector<std::string> handed_out = ids_of_killed_app(file);
  HARNESS_CHECK_EQ(handed_out.size(), std::size_t{1 + sends_while_full});
  for (std::uint64_t run = 0; run < 2; ++run) {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    Json row = closed_turn(3 + 2 * run, {4 + 2 * run});
    row["entries"].push_back(test_support::echo_entry(handed_out.at(1)));
    (void)session.on_delta(delta(2 + run, 1 + run, {row, open_turn("b")}));
    for (int i = 0; i < sends_while_full; ++i) {
      const Sent sent = session.send("after " + std::to_string(i));
      HARNESS_CHECK(!sent.step.save_error);
      HARNESS_CHECK(std::ranges::find(handed_out, sent.msg_id) == handed_out.end(), sent.msg_id);
      HARNESS_CHECK(
          std::ranges::any_of(session.pending(),
                              [&](const PendingSend& p) { return p.msg_id == sent.msg_id; }),
          sent.msg_id);
      handed_out.push_back(sent.msg_id);
    }
    // The session goes without a word, as a killed app's does: the next run must not make
    // these ids either.
  }
}

// A send whose save an I/O error hit (the write refused, the disk full, the sync failed after
// the commit was written), the app killed right after: the next run makes none of its ids.
HARNESS_TEST(msg_ids_handed_out_by_sends_whose_save_hit_an_io_error_are_never_made_again) {
  using Kind = store_test_support::FaultVfs::Kind;
  struct Case {
    std::string_view name;
    Kind kind;
    int code;
  };
  constexpr std::array cases{Case{"a write refused", Kind::Write, SQLITE_IOERR_WRITE},
                             Case{"a full disk", Kind::Write, SQLITE_FULL},
                             Case{"a sync that failed", Kind::Sync, SQLITE_IOERR_FSYNC}};
  for (const Case& c : cases) {
    const std::string name(c.name);
    const store_test_support::ScratchFolder folder("io-error-ids");
    const fs::path file = folder / "session.db";
    store_test_support::FaultVfs vfs("msg-id-faults");
    std::vector<std::string> handed_out;
    {
      Session session = HARNESS_CHECK_OK(
          detail::Opener::open(link_store::detail::open_with_vfs(file, vfs.name())));
      (void)session.start();
      HARNESS_CHECK(
          !session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")})).save_error, name);
      const Sent saved = session.send("saved");
      HARNESS_CHECK(!saved.step.save_error, name);
      handed_out.push_back(saved.msg_id);
      vfs.fail_nth(c.kind, 1, c.code);
      const Sent hit = session.send("hit");
      HARNESS_CHECK(vfs.fired() && hit.step.save_error.has_value() && !hit.msg_id.empty(), name);
      handed_out.push_back(hit.msg_id);
    }
    Session session = HARNESS_CHECK_OK(Session::open(file));
    for (int i = 0; i < 3; ++i) {
      const Sent sent = session.send("after " + std::to_string(i));
      HARNESS_CHECK(!sent.step.save_error, name);
      HARNESS_CHECK(std::ranges::find(handed_out, sent.msg_id) == handed_out.end(),
                    name + ": " + sent.msg_id);
      handed_out.push_back(sent.msg_id);
    }
  }
}

}  // namespace link_session::msg_id_tests

namespace {

namespace tests = link_session::msg_id_tests;

constexpr std::array registry{
    &tests::msg_ids_handed_out_by_sends_whose_save_hit_an_io_error_are_never_made_again_test,
    &tests::msg_ids_handed_out_while_saves_failed_are_never_made_again_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--full-disk-app") {
    return link_session::msg_id_tests::full_disk_app(argv[2]);
  }
  return harness::test_main(argc, argv, registry);
}
