// A session on a file whose call runs out of memory part-way (every allocation of a send, a
// delta bringing an echo and a send_failed, one at a time, operator new's and SQLite's
// alike): whatever that call did, the next call's save works, and the file then holds what
// the session holds.
#define HARNESS_MODULE "link_session::save_out_of_memory_tests"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/failing_sqlite_memory.hpp"
#include "support/store_test_support.hpp"
#include "test_support/failing_allocations.hpp"
#include "test_support/rows.hpp"

namespace link_session::save_out_of_memory_tests {

namespace {

enum class Call { Send, DeltaWithEcho, SendFailed };

// What a session holds that its file must give back: the rows' texts and the pending sends.
struct Held {
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, std::string>> pending;
  friend bool operator==(const Held&, const Held&) = default;
};

Held held_by(const Session& session) {
  Held held;
  for (const link_client::digest::Row& row : session.view().turns())
    held.rows.emplace_back(row.text());
  for (const PendingSend& send : session.pending())
    held.pending.emplace_back(send.msg_id, send.text);
  return held;
}

}  // namespace

HARNESS_TEST(the_save_after_a_call_that_ran_out_of_memory_works) {
  const std::pair<Call, std::string_view> calls[] = {
      {Call::Send, "send"},
      {Call::DeltaWithEcho, "delta bringing an echo"},
      {Call::SendFailed, "send_failed"},
  };
  for (const auto& [call, name] : calls) {
    std::size_t failed_calls = 0;
    bool reached = true;
    for (std::size_t n = 1; reached; ++n) {
      const std::string where = std::string(name) + ", allocation " + std::to_string(n);
      const store_test_support::ScratchFolder folder("session-out-of-memory");
      const auto file = folder / "chat.db";
      Held expected;
      {
        Session session = HARNESS_CHECK_OK(Session::open(file));
        (void)session.start();
        // Pending texts longer than a short string's room: reading them back allocates.
        std::vector<std::string> sent;
        for (int i = 0; i < 3; ++i) sent.push_back(session.send(std::string(100, 'x')).msg_id);
        link_client::digest::Json turn = test_support::closed_turn(1, {2});
        turn["entries"].insert(turn["entries"].begin(), test_support::echo_entry(sent[0]));
        const std::string echo = test_support::delta(1, 0, {turn, test_support::open_turn("o")});
        const std::string text(100, 'y');

        test_support::arm_allocation_failure(n);
        const Step step = call == Call::Send            ? session.send(text).step
                          : call == Call::DeltaWithEcho ? session.on_delta(echo)
                                                        : session.send_failed(sent[1]);
        reached = test_support::disarm_allocation_failure();
        if (step.save_error || step.error) ++failed_calls;

        const Sent next = session.send("after");
        HARNESS_CHECK(!next.step.save_error.has_value(),
                      where + ": the next save: " +
                          (next.step.save_error ? next.step.save_error->message : ""));
        expected = held_by(session);
      }
      const Session reopened = HARNESS_CHECK_OK(Session::open(file));
      HARNESS_CHECK(held_by(reopened) == expected, where + ": the file holds something else");
    }
    harness::out() << name << ": " << failed_calls << " failed allocations made the call fail\n";
    HARNESS_CHECK(failed_calls > 0, std::string(name) + ": no failed allocation reached the call");
  }
}

}  // namespace link_session::save_out_of_memory_tests

namespace {

namespace tests = link_session::save_out_of_memory_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::the_save_after_a_call_that_ran_out_of_memory_works_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) {
  if (!store_test_support::count_sqlite_allocations()) return 101;
  return harness::test_main(argc, argv, registry);
}
