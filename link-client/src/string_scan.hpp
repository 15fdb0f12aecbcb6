// string_scan.hpp: skipping the text of a JSON string that needs no closer look: bytes that
// stand for themselves, and whole characters of valid UTF-8.
//
// Most of a transcript is string contents, so the walk (json_walk.hpp) skips them sixteen
// bytes at a time with the processor's vector instructions (SSE2 on x86-64, NEON on ARM64),
// checking the UTF-8 of a block of multi-byte characters as it goes; on other processors
// eight bytes at a time in plain C++, while none of the eight is a quote, a backslash, a
// control byte or a byte of a multi-byte character (those then take the walk's
// byte-at-a-time path). The same is kept one byte at a time, the simplest form, so that tests
// and the fuzz-index target can hold the others against it.
//
//   const char* stop = skip_string_text(p, end);   // p <= stop <= end, at a character's start
//   if (stop != end) look_at(*stop);               // '"', '\\', < 0x20, or a byte of a
//                                                  // character the walk checks itself
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "json_grammar.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LINK_CLIENT_STRING_SCAN_SSE2 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define LINK_CLIENT_STRING_SCAN_NEON 1
#endif

namespace link_client::digest::detail {

// Which of the forms a walk skips string contents with.
enum class StringScan { words, bytes };

// The first byte from `p` on that needs more than skipping inside a string, looked at one by
// one: any byte of a multi-byte character counts as one.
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

// Sixteen bytes and which of them meet a test, as a mask with bit i for byte i. This one
// tests byte by byte in plain C++: the reference for the vector forms below, on every
// processor, in tests.
class PortableBlock {
 public:
  explicit PortableBlock(const char* p) noexcept { std::memcpy(bytes_, p, sizeof bytes_); }
  [[nodiscard]] std::uint32_t equal(unsigned char c) const noexcept {
    return mask([c](unsigned char b) { return b == c; });
  }
  [[nodiscard]] std::uint32_t at_least(unsigned char c) const noexcept {
    return mask([c](unsigned char b) { return b >= c; });
  }
  [[nodiscard]] std::uint32_t at_most(unsigned char c) const noexcept {
    return mask([c](unsigned char b) { return b <= c; });
  }

 private:
  template <class Test>
  [[nodiscard]] std::uint32_t mask(Test test) const noexcept {
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 16; ++i) bits |= (test(bytes_[i]) ? 1u : 0u) << i;
    return bits;
  }
  unsigned char bytes_[16];
};

#if defined(LINK_CLIENT_STRING_SCAN_SSE2)
class VectorBlock {
 public:
  explicit VectorBlock(const char* p) noexcept
      : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
  [[nodiscard]] std::uint32_t equal(unsigned char c) const noexcept {
    return mask(_mm_cmpeq_epi8(bytes_, splat(c)));
  }
  // Unsigned comparisons through the unsigned maximum and minimum, which SSE2 has.
  [[nodiscard]] std::uint32_t at_least(unsigned char c) const noexcept {
    return mask(_mm_cmpeq_epi8(_mm_max_epu8(bytes_, splat(c)), bytes_));
  }
  [[nodiscard]] std::uint32_t at_most(unsigned char c) const noexcept {
    return mask(_mm_cmpeq_epi8(_mm_min_epu8(bytes_, splat(c)), bytes_));
  }

 private:
  static __m128i splat(unsigned char c) noexcept { return _mm_set1_epi8(static_cast<char>(c)); }
  static std::uint32_t mask(__m128i test) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(test));
  }
  __m128i bytes_;
};
#elif defined(LINK_CLIENT_STRING_SCAN_NEON)
class VectorBlock {
 public:
  explicit VectorBlock(const char* p) noexcept
      : bytes_(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p))) {}
  [[nodiscard]] std::uint32_t equal(unsigned char c) const noexcept {
    return mask(vceqq_u8(bytes_, vdupq_n_u8(c)));
  }
  [[nodiscard]] std::uint32_t at_least(unsigned char c) const noexcept {
    return mask(vcgeq_u8(bytes_, vdupq_n_u8(c)));
  }
  [[nodiscard]] std::uint32_t at_most(unsigned char c) const noexcept {
    return mask(vcleq_u8(bytes_, vdupq_n_u8(c)));
  }

 private:
  // Each lane all ones or all zeros: keep one bit of each, its lane's, and add up each half.
  static std::uint32_t mask(uint8x16_t test) noexcept {
    constexpr std::uint8_t lane_bits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                            1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(test, vld1q_u8(lane_bits));
    return static_cast<std::uint32_t>(vaddv_u8(vget_low_u8(bits))) |
           (static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
  }
  uint8x16_t bytes_;
};
#endif

}  // namespace string_scan

// The same as skip_plain_bytes_one_by_one, eight bytes at a time while a whole word needs
// nothing. Where a word's bytes are stored least significant first, the first byte to look
// at comes straight from the mask; elsewhere the word is looked at one byte at a time.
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

// From `p`, the start of a character, skips sixteen bytes at a time, through `Block`, the
// bytes that stand for themselves and the characters of valid UTF-8 (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF). Stops at the start of a character: a quote,
// a backslash or a control byte, a block that holds a fault of UTF-8 (for the walk to find
// it), a character that runs on past the text's last sixteen bytes, or the first of those
// bytes that needs a closer look as skip_plain_string_bytes sees it.
template <class Block>
const char* skip_string_text_by(const char* p, const char* end) {
  while (end - p >= 16) {
    const Block block(p);
    const std::uint32_t special = block.equal('"') | block.equal('\\') | block.at_most(0x1F);
    const std::uint32_t high = block.at_least(0x80);
    if ((special | high) == 0) {
      p += 16;
      continue;
    }
    // The bytes before the first special one (all sixteen when there is none).
    const std::uint32_t before_special = special == 0 ? 0xFFFF : (special & (0 - special)) - 1;
    if ((high & before_special) == 0) return p + std::countr_zero(special);

    // Each lead byte of a sequence of two, three or four bytes calls for one, two or three
    // continuation bytes (0x80 to 0xBF) right after it, and no other byte does.
    const std::uint32_t lead = block.at_least(0xC0);
    const std::uint32_t lead3 = block.at_least(0xE0);
    const std::uint32_t lead4 = block.at_least(0xF0);
    const std::uint32_t continuation = high & ~lead;
    const std::uint32_t called_for = (lead << 1) | (lead3 << 2) | (lead4 << 3);
    std::uint32_t fault = (called_for ^ continuation) & 0xFFFF;
    // Lead bytes that no valid sequence has: 0xC0 and 0xC1 (overlong), 0xF5 up (too high).
    fault |= block.at_least(0xF5) | (lead & ~block.at_least(0xC2));
    // The second byte's narrower range after E0 (overlong), ED (surrogates), F0 (overlong)
    // and F4 (above U+10FFFF).
    const std::uint32_t up_to_9f = block.at_most(0x9F);
    const std::uint32_t up_to_8f = block.at_most(0x8F);
    fault |= (block.equal(0xE0) << 1) & up_to_9f;
    fault |= (block.equal(0xED) << 1) & ~up_to_9f;
    fault |= (block.equal(0xF0) << 1) & up_to_8f;
    fault |= (block.equal(0xF4) << 1) & ~up_to_8f;
    fault &= 0xFFFF;

    if (special != 0) {
      // Up to the special byte, which must not stand where a continuation byte is due.
      const unsigned at = static_cast<unsigned>(std::countr_zero(special));
      if ((fault & ((2u << at) - 1)) != 0) return p;
      return p + at;
    }
    if (fault != 0) return p;
    // A sequence that runs past the block is read again from its lead byte.
    const std::uint32_t running_on = (lead & 0x8000) | (lead3 & 0x4000) | (lead4 & 0x2000);
    p += running_on == 0 ? 16 : std::countr_zero(running_on);
  }
  return skip_plain_string_bytes(p, end);
}

// The fastest form this build has.
inline const char* skip_string_text(const char* p, const char* end) {
#if defined(LINK_CLIENT_STRING_SCAN_SSE2) || defined(LINK_CLIENT_STRING_SCAN_NEON)
  return skip_string_text_by<string_scan::VectorBlock>(p, end);
#else
  return skip_plain_string_bytes(p, end);
#endif
}

// The first byte from `p` on that needs a closer look, by the form `scan` names.
inline const char* skip_plain_bytes(StringScan scan, const char* p, const char* end) {
  return scan == StringScan::words ? skip_string_text(p, end)
                                   : skip_plain_bytes_one_by_one(p, end);
}

}  // namespace link_client::digest::detail
