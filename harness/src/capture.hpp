// capture.hpp: routes what tests write to std::cout, std::cerr and std::clog into their own
// capture.
//
// While a StreamRouting exists, each of the three streams writes through a buffer that
// sends every write made on a thread running a test with capture on (its TestContext has a
// capture buffer) to that buffer, and every other write (the main thread, threads a test
// starts) to the stream's own buffer, untouched. The routing buffers hold nothing
// themselves, so a test's text lands in the order it was written across the three streams,
// harness::out() and its failure report. Other output is not routed: C stdio (printf,
// puts), writes to file descriptors 1 and 2, the wide streams.
#pragma once

#include <ostream>
#include <streambuf>

namespace harness {

// Forwards each write to the current test's capture buffer on this thread, else to
// `original`. Shared by all threads; its own state never changes after construction.
class RoutingBuffer final : public std::streambuf {
 public:
  explicit RoutingBuffer(std::streambuf* original) : original_(original) {}

  [[nodiscard]] std::streambuf* original() const { return original_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char_type* text, std::streamsize count) override;
  int sync() override;

 private:
  [[nodiscard]] std::streambuf* target() const;

  std::streambuf* original_;
};

// Installs the routing on std::cout, std::cerr and std::clog for its lifetime and puts their
// own buffers back when it ends. Created and destroyed on the main thread while no test runs.
class StreamRouting {
 public:
  StreamRouting();
  ~StreamRouting();
  StreamRouting(const StreamRouting&) = delete;
  StreamRouting& operator=(const StreamRouting&) = delete;
  StreamRouting(StreamRouting&&) = delete;
  StreamRouting& operator=(StreamRouting&&) = delete;

 private:
  RoutingBuffer cout_;
  RoutingBuffer cerr_;
  RoutingBuffer clog_;
};

}  // namespace harness
