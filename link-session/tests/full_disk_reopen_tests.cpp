// A run that meets a full disk in its open, its first calls or its close loses nothing an
// earlier run saved: a killed app leaves its last saves in the file's log, the next run opens
// the file while no write can succeed (RLIMIT_FSIZE 0, as a full disk fails SQLite's writes)
// for part of its life, and the run after it still finds every send pending, with its text.
// Linux only (elsewhere ignored): the full disk and the kill need RLIMIT_FSIZE and SIGKILL.
#define HARNESS_MODULE "link_session::full_disk_reopen_tests"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <csignal>
#endif

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"
#include "test_support/self_process.hpp"

namespace link_session::full_disk_reopen_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using test_support::closed_turn;
using test_support::delta;
using test_support::open_turn;

constexpr int sends_of_killed_app = 4;

std::string text_of_send(int i) { return "typed before the kill " + std::to_string(i); }

#if defined(__linux__)
constexpr harness::TestOptions on_this_platform{};

using test_support::FullDisk;

// The killed app: rows, then sends, each saved (their ids written to standard output, one a
// line), then SIGKILL, which leaves the last saves in the log.
int killed_app(const char* file) {
  std::expected<Session, link_store::Error> opened = Session::open(file);
  if (!opened) return 2;
  Session& session = *opened;
  (void)session.start();
  if (session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")})).save_error) return 3;
  for (int i = 0; i < sends_of_killed_app; ++i) {
    const Sent sent = session.send(text_of_send(i));
    if (sent.step.save_error || sent.msg_id.empty()) return 4;
    std::printf("%s\n", sent.msg_id.c_str());
  }
  (void)std::fflush(stdout);
  (void)raise(SIGKILL);
  return 5;
}

std::vector<std::string> ids_of_killed_app(const fs::path& file) {
  return test_support::lines_of_killed_self({"--killed-app", file.string()})
      .value_or(std::vector<std::string>{});
}
#else
constexpr harness::TestOptions on_this_platform{
    .ignored = true, .ignore_message = "needs RLIMIT_FSIZE and SIGKILL (Linux)"};
class FullDisk {};
int killed_app(const char*) { return 1; }
std::vector<std::string> ids_of_killed_app(const fs::path&) { return {}; }
#endif

// The phases of the run after the kill, and which of them meet the full disk.
struct Phases {
  std::string_view name;
  bool open;   // Session::open and start()
  bool calls;  // the gateway's rows again, a new send, a flush
  bool close;  // the session's end
};

}  // namespace

HARNESS_TEST(a_run_that_meets_a_full_disk_loses_none_of_the_sends_an_earlier_run_saved,
             on_this_platform) {
  constexpr std::array cases{
      Phases{"open", true, false, false},           Phases{"calls", false, true, false},
      Phases{"close", false, false, true},          Phases{"open and close", true, false, true},
      Phases{"calls and close", false, true, true}, Phases{"the whole run", true, true, true},
  };
  for (const Phases& c : cases) {
    const std::string name(c.name);
    const store_test_support::ScratchFolder folder("full-disk-reopen");
    const fs::path file = folder / "session.db";
    const std::vector<std::string> ids = ids_of_killed_app(file);
    HARNESS_CHECK_EQ(ids.size(), std::size_t{sends_of_killed_app}, name);
    {
      std::optional<FullDisk> full;
      if (c.open) full.emplace();
      std::expected<Session, link_store::Error> opened = Session::open(file);
      if (!opened) {
        // Refusing to open on a full disk is allowed; losing what was saved is not.
        HARNESS_CHECK(c.open, name + ": " + opened.error().message);
        continue;
      }
      Session session = std::move(*opened);
      (void)session.start();
      HARNESS_CHECK_EQ(session.pending().size(), std::size_t{sends_of_killed_app}, name);
      if (c.calls) {
        full.emplace();
      } else {
        full.reset();
      }
      (void)session.on_snapshot(
          test_support::snapshot({closed_turn(1, {2}), open_turn("a longer reply")}));
      (void)session.send("typed while the disk was full");
      (void)session.flush();
      if (c.close) {
        full.emplace();
      } else {
        full.reset();
      }
    }
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    const std::span<const PendingSend> pending = session.pending();
    HARNESS_CHECK(pending.size() >= std::size_t{sends_of_killed_app},
                  name + ": " + std::to_string(pending.size()) + " pending");
    for (int i = 0; i < sends_of_killed_app && i < static_cast<int>(pending.size()); ++i) {
      HARNESS_CHECK_EQ(pending[static_cast<std::size_t>(i)].msg_id,
                       ids.at(static_cast<std::size_t>(i)), name);
      HARNESS_CHECK_EQ(pending[static_cast<std::size_t>(i)].text, text_of_send(i), name);
    }
  }
}

}  // namespace link_session::full_disk_reopen_tests

namespace {

namespace tests = link_session::full_disk_reopen_tests;

constexpr std::array registry{
    &tests::a_run_that_meets_a_full_disk_loses_none_of_the_sends_an_earlier_run_saved_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--killed-app") {
    return link_session::full_disk_reopen_tests::killed_app(argv[2]);
  }
  return harness::test_main(argc, argv, registry);
}
