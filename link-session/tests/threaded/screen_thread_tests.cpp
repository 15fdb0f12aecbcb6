// A UI thread holding and reading the screen of step k while the session makes steps k+1,
// k+2, ... on another: it sees exactly the screen of step k, as copied when the step was
// made. Two readers lay out the same screens at once: over random documents, and over a chat
// that grows a row at a time.
#define HARNESS_MODULE "link_session::screen_thread_tests"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"
#include "test_support/screen_replay.hpp"

namespace link_session::screen_thread_tests {

namespace {

using test_support::ShownItem;

// A screen and its items as copied on the session's thread right after its step.
struct Handed {
  std::shared_ptr<const Screen> screen;
  std::vector<ShownItem> copy;
};

// The screens handed from the session's thread to the readers, in order; empty `screen`
// ends them.
class Queue {
 public:
  void push(Handed handed) {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(handed));
    }
    ready_.notify_all();
  }
  // Reader `reader`'s next screen.
  Handed next(std::size_t reader) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return taken_[reader] < queue_.size(); });
    return queue_[taken_[reader]++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Handed> queue_;
  std::array<std::size_t, 2> taken_{};
};

// The items copied through operator[] (not items(), which the readers lay out).
std::vector<ShownItem> copy_of(const Screen& screen) {
  std::vector<ShownItem> copy;
  for (std::size_t i = 0; i < screen.size(); ++i) copy.push_back(test_support::shown_of(screen[i]));
  return copy;
}

// Two readers hold and read each screen that `make_steps` hands to `handed` (each step's
// screen) while it makes the next ones: each must see exactly the screen as copied.
template <class MakeSteps>
void readers_see_the_screens_they_hold(MakeSteps&& make_steps) {
  Queue queue;
  std::array<std::size_t, 2> wrong{};
  std::array<std::size_t, 2> read{};
  auto reader = [&](std::size_t me) {
    for (;;) {
      Handed handed = queue.next(me);
      if (!handed.screen) return;
      // Held for a while as the session makes the next steps, then read whole.
      std::this_thread::yield();
      const std::vector<ShownItem> seen = test_support::shown_of(*handed.screen);
      if (seen != handed.copy) ++wrong[me];
      ++read[me];
    }
  };
  std::thread first(reader, 0);
  std::thread second(reader, 1);
  std::size_t steps = 0;
  make_steps([&](const Step& step) {
    queue.push(Handed{.screen = step.screen, .copy = copy_of(*step.screen)});
    ++steps;
  });
  queue.push(Handed{});
  first.join();
  second.join();
  HARNESS_CHECK_EQ(wrong[0] + wrong[1], std::size_t{0});
  HARNESS_CHECK_EQ(read[0], steps);
  HARNESS_CHECK_EQ(read[1], steps);
}

}  // namespace

HARNESS_TEST(a_reader_sees_exactly_the_screen_it_holds_while_the_session_goes_on) {
  readers_see_the_screens_they_hold([](auto&& handed) {
    Session session;
    store_test_support::DocumentStream stream(7);
    for (int i = 0; i < 600; ++i) {
      const store_test_support::Step next = stream.next(session.view().turns().size());
      Step step;
      switch (next.kind) {
        case store_test_support::Step::Kind::Delta: step = session.on_delta(next.text); break;
        case store_test_support::Step::Kind::Snapshot: step = session.on_snapshot(next.text); break;
        case store_test_support::Step::Kind::NoteSend:
          step = session.send("typed " + next.text, next.text).step;
          break;
        case store_test_support::Step::Kind::ForgetSend:
          step = session.send_failed(next.text);
          break;
      }
      handed(step);
    }
  });
}

// Screens of a chat that grows a row at a time share their nodes, which later steps append
// to in place: a reader of an earlier screen still sees exactly its items.
HARNESS_TEST(a_reader_of_an_earlier_screen_sees_it_while_later_steps_append_rows) {
  readers_see_the_screens_they_hold([](auto&& handed) {
    Session session;
    handed(session.start());
    handed(session.on_snapshot(test_support::snapshot({test_support::open_turn("0")})));
    for (link_client::digest::Seq n = 1; n <= 1200; ++n) {
      // The open turn closed and a new one after it, now and then with a send pending.
      const std::size_t at = session.view().turns().size() - 1;
      handed(session.on_delta(test_support::delta(n, at,
                                                  {test_support::closed_turn(2 * n, {2 * n + 1}),
                                                   test_support::open_turn(std::to_string(n))})));
      if (n % 7 == 0) handed(session.send("typed", "m-" + std::to_string(n)).step);
      if (n % 7 == 3) handed(session.send_failed("m-" + std::to_string(n - 3)));
    }
  });
}

}  // namespace link_session::screen_thread_tests

namespace {

namespace tests = link_session::screen_thread_tests;

constexpr std::array registry{
    &tests::a_reader_of_an_earlier_screen_sees_it_while_later_steps_append_rows_test,
    &tests::a_reader_sees_exactly_the_screen_it_holds_while_the_session_goes_on_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
