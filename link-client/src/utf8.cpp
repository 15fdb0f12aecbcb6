// UTF-8 validation by the table of well-formed byte sequences: each lead byte allows a range
// for the byte after it (narrower after 0xE0, 0xED, 0xF0 and 0xF4); later bytes are
// 0x80 to 0xBF.
#include "link_client/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace link_client::utf8 {

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

constexpr bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

std::size_t sequence_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = at[0];
  std::size_t length = 0;
  // The range the second byte must fall in.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong three-byte forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // no overlong four-byte forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;  // ASCII, a continuation byte, 0xC0, 0xC1 or 0xF5 to 0xFF
  }
  if (text.size() < length) return 0;
  if (!in(at[1], second_low, second_high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in(at[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

std::optional<std::size_t> first_invalid(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    // ASCII fast path: eight bytes with no high bit set.
    if (size - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + at, sizeof word);
      if ((word & high_bits) == 0) {
        at += 8;
        continue;
      }
    }
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequence_length(text.substr(at));
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

}  // namespace link_client::utf8
