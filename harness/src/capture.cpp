/*
 * Sends writes on the standard C++ output streams to the running test's capture or else to the
 * stream's original buffer, choosing anew on each call, so threads can share one routing buffer.
 */
#include "capture.hpp"

#include <iostream>

#include "context.hpp"

namespace harness {

std::streambuf* RoutingBuffer::target() const {
  const TestContext* test = current_test;
  return test != nullptr && test->capture != nullptr ? test->capture : original_;
}

RoutingBuffer::int_type RoutingBuffer::overflow(int_type c) {
  // With eof there is no character to forward; returning a value other than eof reports success to
  // the stream.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return target()->sputc(traits_type::to_char_type(c));
}

std::streamsize RoutingBuffer::xsputn(const char_type* text, std::streamsize count) {
  return target()->sputn(text, count);
}

int RoutingBuffer::sync() { return target()->pubsync(); }

StreamRouting::StreamRouting()
    : cout_(std::cout.rdbuf()), cerr_(std::cerr.rdbuf()), clog_(std::clog.rdbuf()) {
  std::cout.rdbuf(&cout_);
  std::cerr.rdbuf(&cerr_);
  std::clog.rdbuf(&clog_);
}

StreamRouting::~StreamRouting() {
  std::cout.rdbuf(cout_.original());
  std::cerr.rdbuf(cerr_.original());
  std::clog.rdbuf(clog_.original());
}

}  // namespace harness
