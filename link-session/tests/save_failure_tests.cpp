// A session whose saves fail for a while: each call says so in its Step and goes on in
// memory, and the first save that succeeds afterwards writes everything the failed ones
// missed. The failure is real: the process may write no byte to any file (RLIMIT_FSIZE 0),
// so SQLite's writes fail as on a full disk. The limit is the whole process's, which is why
// this test has a program of its own. Linux only (elsewhere the test is ignored).
#define HARNESS_MODULE "link_session::save_failure_tests"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <csignal>
#endif

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/change_replay.hpp"
#include "test_support/rows.hpp"

namespace link_session::save_failure_tests {

namespace {

using test_support::delta;

namespace fs = std::filesystem;
using link_client::digest::Json;
using test_support::closed_turn;
using test_support::open_turn;

#if defined(__linux__)
// While it lives, no write of this process to a file succeeds.
class NoFileWrites {
 public:
  NoFileWrites() {
    (void)std::signal(SIGXFSZ, SIG_IGN);  // a refused write fails with EFBIG instead
    (void)getrlimit(RLIMIT_FSIZE, &before_);
    rlimit none = before_;
    none.rlim_cur = 0;
    (void)setrlimit(RLIMIT_FSIZE, &none);
  }
  NoFileWrites(const NoFileWrites&) = delete;
  NoFileWrites& operator=(const NoFileWrites&) = delete;
  NoFileWrites(NoFileWrites&&) = delete;
  NoFileWrites& operator=(NoFileWrites&&) = delete;
  ~NoFileWrites() { (void)setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
};
constexpr harness::TestOptions on_this_platform{};
#else
struct NoFileWrites {
  NoFileWrites() {}  // user-provided, so that an unused one is not warned about
};
constexpr harness::TestOptions on_this_platform{.ignored = true,
                                                .ignore_message = "needs RLIMIT_FSIZE (Linux)"};
#endif

}  // namespace

HARNESS_TEST(failed_saves_are_reported_and_the_next_save_writes_what_they_missed,
             on_this_platform) {
  const store_test_support::ScratchFolder folder("save-failure");
  const fs::path file = folder / "session.db";
  std::vector<std::string> shown;
  std::string sent_while_failing;
  {
    Session session = HARNESS_CHECK_OK(Session::open(file));
    (void)session.start();
    HARNESS_CHECK(!session.on_delta(delta(1, 0, {closed_turn(1, {2}), open_turn("a")})).save_error);
    {
      const NoFileWrites no_writes;
      const Step step = session.on_delta(delta(2, 1, {closed_turn(3, {4}), open_turn("b")}));
      HARNESS_CHECK(step.save_error.has_value());
      HARNESS_CHECK(!step.error && !step.resync);
      HARNESS_CHECK_EQ(session.view().turns().size(), 3U);  // the session goes on in memory
      const Sent sent = session.send("while failing");
      HARNESS_CHECK(sent.step.save_error.has_value() && !sent.msg_id.empty());
      HARNESS_CHECK_EQ(session.pending().size(), 1U);
      sent_while_failing = sent.msg_id;
    }
    // Nothing changes in this call, but the missed saves are made up for.
    const Step retried = session.on_reconnect();
    HARNESS_CHECK(!retried.save_error);
    shown = test_support::texts_of(session.view());
  }
  Session session = HARNESS_CHECK_OK(Session::open(file));
  HARNESS_CHECK_EQ(test_support::texts_of(session.view()), shown);
  HARNESS_CHECK_EQ(session.view().version(), 2U);
  const std::vector<PendingSend> expected{{sent_while_failing, "while failing", true}};
  HARNESS_CHECK(std::ranges::equal(session.pending(), expected));
  HARNESS_CHECK(session.send("after").msg_id != sent_while_failing);
}

}  // namespace link_session::save_failure_tests

namespace {

namespace tests = link_session::save_failure_tests;

constexpr std::array registry{
    &tests::failed_saves_are_reported_and_the_next_save_writes_what_they_missed_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
