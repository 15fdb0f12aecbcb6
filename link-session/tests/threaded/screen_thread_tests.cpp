// A UI thread holding and reading the screen of step k while the session makes steps k+1,
// k+2, ... on another: it sees exactly the screen of step k, as copied when the step was
// made. Two readers lay out the same screens at once.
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

}  // namespace

HARNESS_TEST(a_reader_sees_exactly_the_screen_it_holds_while_the_session_goes_on) {
  Session session;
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
  store_test_support::DocumentStream stream(7);
  std::size_t steps = 0;
  for (int i = 0; i < 600; ++i) {
    const store_test_support::Step next = stream.next(session.view().turns().size());
    Step step;
    switch (next.kind) {
      case store_test_support::Step::Kind::Delta: step = session.on_delta(next.text); break;
      case store_test_support::Step::Kind::Snapshot: step = session.on_snapshot(next.text); break;
      case store_test_support::Step::Kind::NoteSend:
        step = session.send("typed " + next.text, next.text).step;
        break;
      case store_test_support::Step::Kind::ForgetSend: step = session.send_failed(next.text); break;
    }
    queue.push(Handed{.screen = step.screen, .copy = copy_of(*step.screen)});
    ++steps;
  }
  queue.push(Handed{});
  first.join();
  second.join();
  HARNESS_CHECK_EQ(wrong[0] + wrong[1], std::size_t{0});
  HARNESS_CHECK_EQ(read[0], steps);
  HARNESS_CHECK_EQ(read[1], steps);
}

}  // namespace link_session::screen_thread_tests

namespace {

namespace tests = link_session::screen_thread_tests;

constexpr std::array registry{
    &tests::a_reader_sees_exactly_the_screen_it_holds_while_the_session_goes_on_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
