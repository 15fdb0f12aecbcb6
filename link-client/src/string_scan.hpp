// string_scan.hpp: skipping the plain bytes of a JSON string, the bytes that stand for
// themselves and need no closer look.
//
// Most of a transcript is string contents, so the walk (json_walk.hpp) skips them eight bytes
// at a time while none of the eight needs a closer look: a quote, a backslash, a control byte
// or a byte of a multi-byte character. The same is kept one byte at a time, the simplest form,
// so that tests and the fuzz-index target can hold the first against it.
//
//   const char* stop = skip_plain_string_bytes(p, end);   // p <= stop <= end
//   if (stop != end) look_at(*stop);                      // '"', '\\', < 0x20 or >= 0x80
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "json_grammar.hpp"

namespace link_client::digest::detail {

// Which of the two forms a walk skips string contents with.
enum class StringScan { words, bytes };

// The first byte from `p` on that needs more than skipping inside a string, looked at one by
// one.
inline const char* skip_plain_bytes_one_by_one(const char* p, const char* end) {
  while (p != end) {
    const unsigned char c = byte_of(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++p;
  }
  return p;
}

namespace string_scan {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

// The bytes of `word` that need more than skipping inside a string ('"', '\\', a byte below
// 0x20, or one from 0x80 up), as a mask with the high bit of each such byte set. Bytes
// above the first flagged one may be flagged wrongly (a borrow runs upward); the first
// flagged byte, in the order of significance, is always right.
constexpr std::uint64_t attention_mask(std::uint64_t word) {
  const std::uint64_t quote = word ^ (ones * '"');
  const std::uint64_t backslash = word ^ (ones * '\\');
  return (word | ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
          ((backslash - ones) & ~backslash)) &
         high_bits;
}

}  // namespace string_scan

// The same, eight bytes at a time while a whole word needs nothing. Where a word's bytes are
// stored least significant first, the first byte to look at comes straight from the mask;
// elsewhere the word is looked at one byte at a time.
inline const char* skip_plain_string_bytes(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t mask = string_scan::attention_mask(word);
    if (mask == 0) {
      p += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      return p + std::countr_zero(mask) / 8;
    } else {
      break;
    }
  }
  return skip_plain_bytes_one_by_one(p, end);
}

// The first byte from `p` on that needs a closer look, by the form `scan` names.
inline const char* skip_plain_bytes(StringScan scan, const char* p, const char* end) {
  return scan == StringScan::words ? skip_plain_string_bytes(p, end)
                                   : skip_plain_bytes_one_by_one(p, end);
}

}  // namespace link_client::digest::detail
