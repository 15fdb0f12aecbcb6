// A session whose file is replaced (a backup restored over its path) or moved while it is
// open: each later call says "store file moved" in its Step's save_error and goes on in
// memory, and nothing is ever written to the file now at the path, nor left beside it.
// Where the platform does not let an open file be renamed (Windows), the test says so.
#define HARNESS_MODULE "link_session::moved_file_tests"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_session::moved_file_tests {

namespace {

namespace fs = std::filesystem;
using store_test_support::folder_contents;
using store_test_support::ScratchFolder;
using test_support::closed_turn;
using test_support::delta;

void check_moved(const Step& step, const std::string& where) {
  HARNESS_CHECK(step.save_error.has_value(), where + ": saved");
  HARNESS_CHECK_EQ(step.save_error->code, link_store::ErrorCode::Moved, where);
  HARNESS_CHECK(step.save_error->message.starts_with("store file moved: "),
                step.save_error->message);
}

}  // namespace

HARNESS_TEST(a_session_whose_file_is_replaced_or_moved_goes_on_in_memory_and_writes_nothing) {
  for (const bool replaced : {true, false}) {
    const std::string name = replaced ? "replaced" : "moved";
    const ScratchFolder folder("session-moved");
    const fs::path file = folder / "chat.db";
    const fs::path other = folder / "other.db";
    if (replaced) {
      Session backup = HARNESS_CHECK_OK(Session::open(other));
      (void)backup.start();
      HARNESS_CHECK(!backup.on_delta(delta(7, 0, {closed_turn(100, {101})})).save_error);
    }
    const auto backup_contents = folder_contents(folder.path());
    {
      Session session = HARNESS_CHECK_OK(Session::open(file));
      (void)session.start();
      HARNESS_CHECK(!session.on_delta(delta(1, 0, {closed_turn(1, {2})})).save_error, name);
      const Sent kept = session.send("saved before");
      HARNESS_CHECK(!kept.step.save_error, name);

      std::error_code refused;
      if (replaced) {
        fs::rename(other, file, refused);
      } else {
        fs::rename(file, other, refused);
      }
      if (refused) {
        harness::out() << name << ": skipped, the platform refuses it (" << refused.message()
                       << ")\n";
        continue;
      }
      const Sent first = session.send("in memory");
      check_moved(first.step, name + ": send");
      check_moved(session.on_delta(delta(2, 1, {closed_turn(3, {4})})), name + ": delta");
      const Sent second = session.send("in memory too");
      check_moved(session.send_failed(second.msg_id), name + ": send_failed");
      // In memory, everything went on.
      HARNESS_CHECK_EQ(session.view().turns().size(), std::size_t{2}, name);
      std::vector<std::string> texts;
      for (const PendingSend& pending : session.pending()) texts.push_back(pending.text);
      HARNESS_CHECK(texts == (std::vector<std::string>{"saved before", "in memory"}), name);
    }
    if (replaced) {
      // The backup at the path is as it was, and nothing is beside it.
      std::vector<std::pair<std::string, std::string>> expected = backup_contents;
      expected.front().first = "chat.db";
      HARNESS_CHECK(folder_contents(folder.path()) == expected, name + ": the folder changed");
      Session restored = HARNESS_CHECK_OK(Session::open(file));
      HARNESS_CHECK_EQ(restored.view().version(), std::uint64_t{7}, name);
      HARNESS_CHECK(restored.pending().empty(), name);
    } else {
      // The moved file holds what was saved before it moved; nothing is left at the path.
      HARNESS_CHECK_EQ(folder_contents(folder.path()).size(), std::size_t{1}, name);
      Session moved = HARNESS_CHECK_OK(Session::open(other));
      HARNESS_CHECK_EQ(moved.view().turns().size(), std::size_t{1}, name);
      HARNESS_CHECK_EQ(moved.pending().size(), std::size_t{1}, name);
      HARNESS_CHECK_EQ(moved.pending().front().text, std::string("saved before"), name);
    }
  }
}

}  // namespace link_session::moved_file_tests

namespace {

namespace tests = link_session::moved_file_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_session_whose_file_is_replaced_or_moved_goes_on_in_memory_and_writes_nothing_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
