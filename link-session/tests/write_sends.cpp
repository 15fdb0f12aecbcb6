// link-session-write-sends: a session file holding the sends given on the command line, made
// through the C++ interface, which takes a send's text and msg-id as any bytes. The bindings'
// tests use it for files that hold texts which are not UTF-8, which the C interface refuses.
//
//   link-session-write-sends FILE SEND...
//
// Each SEND is TEXT or TEXT:MSG-ID, both in hexadecimal (an empty TEXT is ""): without a
// MSG-ID the session makes one. Prints each send's msg-id in hexadecimal, one a line. Exit
// status 0 when every send was saved, 1 otherwise, 2 for bad arguments.
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link_session/session.hpp"

namespace {

constexpr int exit_bad_arguments = 2;
constexpr int exit_not_saved = 1;

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::optional<int> high = hex_digit(hex[i]);
    const std::optional<int> low = hex_digit(hex[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<char>(*high * 16 + *low));
  }
  return bytes;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(digits[byte / 16]);
    hex.push_back(digits[byte % 16]);
  }
  return hex;
}

int write_sends(const char* file, std::span<char* const> sends) {
  std::expected<link_session::Session, link_store::Error> session =
      link_session::Session::open(file);
  if (!session) {
    std::fprintf(stderr, "link-session-write-sends: %s\n", session.error().message.c_str());
    return exit_not_saved;
  }
  (void)session->start();
  for (const std::string_view send : sends) {
    const std::size_t colon = send.find(':');
    const std::optional<std::string> text = from_hex(send.substr(0, colon));
    const std::optional<std::string> msg_id = colon == std::string_view::npos
                                                  ? std::optional<std::string>(std::nullopt)
                                                  : from_hex(send.substr(colon + 1));
    if (!text || (colon != std::string_view::npos && !msg_id)) {
      std::fprintf(stderr, "link-session-write-sends: not TEXT or TEXT:MSG-ID in hex: %s\n",
                   std::string(send).c_str());
      return exit_bad_arguments;
    }
    const link_session::Sent sent = msg_id ? session->send(*text, *msg_id) : session->send(*text);
    if (sent.step.error || sent.step.save_error) {
      std::fprintf(stderr, "link-session-write-sends: a send was not kept: %s\n",
                   sent.step.error ? sent.step.error->message.c_str()
                                   : sent.step.save_error->message.c_str());
      return exit_not_saved;
    }
    std::printf("%s\n", to_hex(sent.msg_id).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: link-session-write-sends FILE [TEXT[:MSG-ID]]... (in hex)\n");
    return exit_bad_arguments;
  }
  return write_sends(argv[1], std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
}
