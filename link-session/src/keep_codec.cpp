// The session's part of the file, as app values.
#include "keep_codec.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace link_session::detail {

namespace {

// Turns texts and counters into bytes and back. Each field carries its length in front, so a text
// may itself hold ':' or digits: "a:b" is written as "3:a:b". Decoding takes fields in pairs until
// no bytes are left, and one bad field makes the whole result absent.
void append_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads one field from the front of `bytes`, which it then leaves after it.
std::optional<std::string_view> take_field(std::string_view& bytes) {
  const std::size_t colon = bytes.find(':');
  // No digits before the colon, or more than the 20 that the largest 64-bit number has, is no
  // length.
  if (colon == std::string_view::npos || colon == 0 || colon > 20) return std::nullopt;
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + colon, size);
  // Parsing must stop at the colon itself, so "3x:abc" is refused.
  if (error != std::errc() || end != bytes.data() + colon) return std::nullopt;
  // Compared by subtraction, which cannot wrap since colon lies inside bytes; adding to a huge
  // size could.
  if (size > bytes.size() - colon - 1) return std::nullopt;
  const std::string_view field = bytes.substr(colon + 1, size);
  bytes.remove_prefix(colon + 1 + size);
  return field;
}

}  // namespace

std::string encode_texts(const Texts& texts) {
  std::string out;
  for (const auto& [msg_id, text] : texts) {
    append_field(out, msg_id);
    append_field(out, text);
  }
  return out;
}

std::optional<Texts> decode_texts(std::string_view bytes) {
  Texts texts;
  while (!bytes.empty()) {
    const std::optional<std::string_view> msg_id = take_field(bytes);
    if (!msg_id) return std::nullopt;
    const std::optional<std::string_view> text = take_field(bytes);
    if (!text) return std::nullopt;
    texts.insert_or_assign(std::string(*msg_id), std::string(*text));
  }
  return texts;
}

std::string encode_counter(std::uint64_t counter) { return std::to_string(counter); }

std::optional<std::uint64_t> decode_counter(std::string_view bytes) {
  std::uint64_t counter = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), counter);
  if (bytes.empty() || error != std::errc() || end != bytes.data() + bytes.size()) {
    return std::nullopt;
  }
  return counter;
}

}  // namespace link_session::detail
