// harness-streams-selftest: tests that write through the standard C++ streams, for the
// command-line cases and check_streams.cmake, which compare where their output lands.
#define HARNESS_MODULE "streams"
#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "harness/harness.hpp"

namespace streams {

// One line on each stream and on harness::out(), in a known order.
HARNESS_TEST(writes_to_each_stream) {
  std::cout << "1 to std::cout\n";
  std::cerr << "2 to std::cerr\n";
  harness::out() << "3 to harness::out()\n";
  std::clog << "4 to std::clog\n";
  std::cout << "5 to std::cout, " << 6 << " pieces" << std::endl;
}

// A thread that a test starts is not the test: what it writes goes to the console as it is.
HARNESS_TEST(writes_from_a_helper_thread) {
  std::cout << "from the test's own thread\n";
  std::thread helper([] {
    std::cout << "from a helper thread\n";
    std::cerr << "from a helper thread, on standard error\n";
  });
  helper.join();
}

// Two tests that write at the same time through every stream and then fail: each failure
// section must hold exactly its own lines, in order, before the failure report.
void write_interleaved(std::string_view tag) {
  for (int i = 0; i < 2000; ++i) {
    switch (i % 4) {
      case 0: std::cout << tag << " line " << i << '\n'; break;
      case 1: std::cerr << tag << " line " << i << '\n'; break;
      case 2: std::clog << tag << " line " << i << '\n'; break;
      default: harness::out() << tag << " line " << i << '\n'; break;
    }
    if (i % 25 == 0) std::this_thread::yield();
  }
  HARNESS_CHECK(false, std::string(tag) + " fails after its output");
}
HARNESS_TEST(interleaved_1) { write_interleaved("interleaved-1"); }
HARNESS_TEST(interleaved_2) { write_interleaved("interleaved-2"); }

}  // namespace streams

namespace {
constexpr std::array registry{
    &streams::interleaved_1_test,
    &streams::interleaved_2_test,
    &streams::writes_from_a_helper_thread_test,
    &streams::writes_to_each_stream_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
