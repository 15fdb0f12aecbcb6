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

#include "json/json_grammar.hpp"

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

// Sixteen bytes and which of them meet the tests the steps below make, each as a mask with
// bit i for byte i. This one tests byte by byte in plain C++: the reference for the vector
// forms below, on every processor, in tests.
class PortableBlock {
 public:
  explicit PortableBlock(const char* p) noexcept : bytes_{} {
    std::memcpy(bytes_, p, sizeof bytes_);
  }
  // '"', '\\', a control byte (below 0x20) or a byte of a multi-byte character (0x80 up).
  [[nodiscard]] std::uint32_t attention() const noexcept {
    return mask([](unsigned char b, unsigned char) {
      return b == '"' || b == '\\' || b < 0x20 || b >= 0x80;
    });
  }
  [[nodiscard]] std::uint32_t at_least(unsigned char c) const noexcept {
    return mask([c](unsigned char b, unsigned char) { return b >= c; });
  }
  // Bytes of multi-byte characters (0x80 up), and continuation bytes (0x80 to 0xBF).
  [[nodiscard]] std::uint32_t high() const noexcept { return at_least(0x80); }
  [[nodiscard]] std::uint32_t continuation() const noexcept {
    return mask([](unsigned char b, unsigned char) { return b >= 0x80 && b <= 0xBF; });
  }
  // The bytes that bad_lead() and bad_second() look for, and those of four-byte sequences:
  // none in most text beyond ASCII, which then needs neither.
  [[nodiscard]] std::uint32_t rare() const noexcept {
    return mask([](unsigned char b, unsigned char) {
      return b >= 0xF0 || b == 0xC0 || b == 0xC1 || b == 0xE0 || b == 0xED;
    });
  }
  // Lead bytes that no valid sequence has: 0xC0 and 0xC1 (overlong), 0xF5 up (too high).
  [[nodiscard]] std::uint32_t bad_lead() const noexcept {
    return mask([](unsigned char b, unsigned char) { return b == 0xC0 || b == 0xC1 || b >= 0xF5; });
  }
  // Bytes out of the narrower range a second byte has after E0 (A0 up: no overlong form),
  // ED (up to 9F: no surrogate), F0 (90 up: no overlong form) and F4 (up to 8F: nothing
  // above U+10FFFF). Byte 0 has no byte before it here.
  [[nodiscard]] std::uint32_t bad_second() const noexcept {
    return mask([](unsigned char b, unsigned char before) { return bad_after(before, b); });
  }
  // Whether `b` is out of the range of a second byte after `before`.
  [[nodiscard]] static bool bad_after(unsigned char before, unsigned char b) noexcept {
    return (before == 0xE0 && b <= 0x9F) || (before == 0xED && b > 0x9F) ||
           (before == 0xF0 && b <= 0x8F) || (before == 0xF4 && b > 0x8F);
  }

 private:
  template <class Test>
  [[nodiscard]] std::uint32_t mask(Test test) const noexcept {
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned char before = i == 0 ? 0 : bytes_[i - 1];
      bits |= (test(bytes_[i], before) ? 1u : 0u) << i;
    }
    return bits;
  }
  unsigned char bytes_[16];
};

#if defined(LINK_CLIENT_STRING_SCAN_SSE2)
class VectorBlock {
 public:
  explicit VectorBlock(const char* p) noexcept
      : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        flipped_(_mm_xor_si128(bytes_, splat(0x80))) {}
  // A signed comparison takes the bytes from 0x80 up, negative, with the control bytes.
  [[nodiscard]] std::uint32_t attention() const noexcept {
    return mask(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes_, splat('"')), _mm_cmpeq_epi8(bytes_, splat('\\'))),
        _mm_cmplt_epi8(bytes_, splat(0x20))));
  }
  [[nodiscard]] std::uint32_t at_least(unsigned char c) const noexcept {
    return mask(at_least_lanes(c));
  }
  // The high bit of a byte from 0x80 up is its own lane's mask bit.
  [[nodiscard]] std::uint32_t high() const noexcept { return mask(bytes_); }
  // 0x80 to 0xBF are the signed bytes below -64 (0xC0).
  [[nodiscard]] std::uint32_t continuation() const noexcept {
    return mask(_mm_cmplt_epi8(bytes_, splat(0xC0)));
  }
  [[nodiscard]] std::uint32_t rare() const noexcept {
    const __m128i overlong = _mm_cmpeq_epi8(_mm_and_si128(bytes_, splat(0xFE)), splat(0xC0));
    const __m128i e0_or_ed =
        _mm_or_si128(_mm_cmpeq_epi8(bytes_, splat(0xE0)), _mm_cmpeq_epi8(bytes_, splat(0xED)));
    return mask(_mm_or_si128(_mm_or_si128(overlong, e0_or_ed), at_least_lanes(0xF0)));
  }
  [[nodiscard]] std::uint32_t bad_lead() const noexcept {
    // 0xC0 and 0xC1 are the bytes whose upper seven bits are 0xC0's.
    const __m128i overlong = _mm_cmpeq_epi8(_mm_and_si128(bytes_, splat(0xFE)), splat(0xC0));
    return mask(_mm_or_si128(overlong, at_least_lanes(0xF5)));
  }
  [[nodiscard]] std::uint32_t bad_second() const noexcept {
    const __m128i before = _mm_slli_si128(bytes_, 1);
    const __m128i up_to_9f = at_most_lanes(bytes_, 0x9F);
    const __m128i up_to_8f = at_most_lanes(bytes_, 0x8F);
    const __m128i e0 = _mm_cmpeq_epi8(before, splat(0xE0));
    const __m128i ed = _mm_cmpeq_epi8(before, splat(0xED));
    const __m128i f0 = _mm_cmpeq_epi8(before, splat(0xF0));
    const __m128i f4 = _mm_cmpeq_epi8(before, splat(0xF4));
    return mask(
        _mm_or_si128(_mm_or_si128(_mm_and_si128(e0, up_to_9f), _mm_andnot_si128(up_to_9f, ed)),
                     _mm_or_si128(_mm_and_si128(f0, up_to_8f), _mm_andnot_si128(up_to_8f, f4))));
  }

 private:
  static __m128i splat(unsigned char c) noexcept { return _mm_set1_epi8(static_cast<char>(c)); }
  static std::uint32_t mask(__m128i lanes) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes));
  }
  // SSE2 compares bytes as signed numbers: with their top bits flipped, the signed order is
  // the unsigned one.
  [[nodiscard]] __m128i at_least_lanes(unsigned char c) const noexcept {
    return _mm_cmpgt_epi8(flipped_, splat(static_cast<unsigned char>((c - 1) ^ 0x80)));
  }
  static __m128i at_most_lanes(__m128i bytes, unsigned char c) noexcept {
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, splat(c)), bytes);
  }
  __m128i bytes_;
  __m128i flipped_;  // each byte with its top bit flipped
};
#elif defined(LINK_CLIENT_STRING_SCAN_NEON)
class VectorBlock {
 public:
  explicit VectorBlock(const char* p) noexcept
      : bytes_(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p))) {}
  [[nodiscard]] std::uint32_t attention() const noexcept {
    return mask(vorrq_u8(special_lanes(), vcgeq_u8(bytes_, vdupq_n_u8(0x80))));
  }
  [[nodiscard]] std::uint32_t at_least(unsigned char c) const noexcept {
    return mask(vcgeq_u8(bytes_, vdupq_n_u8(c)));
  }
  [[nodiscard]] std::uint32_t high() const noexcept { return at_least(0x80); }
  [[nodiscard]] std::uint32_t continuation() const noexcept {
    return mask(vceqq_u8(vandq_u8(bytes_, vdupq_n_u8(0xC0)), vdupq_n_u8(0x80)));
  }
  [[nodiscard]] std::uint32_t rare() const noexcept {
    const uint8x16_t overlong = vceqq_u8(vandq_u8(bytes_, vdupq_n_u8(0xFE)), vdupq_n_u8(0xC0));
    const uint8x16_t e0_or_ed =
        vorrq_u8(vceqq_u8(bytes_, vdupq_n_u8(0xE0)), vceqq_u8(bytes_, vdupq_n_u8(0xED)));
    return mask(vorrq_u8(vorrq_u8(overlong, e0_or_ed), vcgeq_u8(bytes_, vdupq_n_u8(0xF0))));
  }
  [[nodiscard]] std::uint32_t bad_lead() const noexcept {
    const uint8x16_t overlong = vceqq_u8(vandq_u8(bytes_, vdupq_n_u8(0xFE)), vdupq_n_u8(0xC0));
    return mask(vorrq_u8(overlong, vcgeq_u8(bytes_, vdupq_n_u8(0xF5))));
  }
  [[nodiscard]] std::uint32_t bad_second() const noexcept {
    const uint8x16_t before = vextq_u8(vdupq_n_u8(0), bytes_, 15);
    const uint8x16_t up_to_9f = vcleq_u8(bytes_, vdupq_n_u8(0x9F));
    const uint8x16_t up_to_8f = vcleq_u8(bytes_, vdupq_n_u8(0x8F));
    const uint8x16_t e0 = vceqq_u8(before, vdupq_n_u8(0xE0));
    const uint8x16_t ed = vceqq_u8(before, vdupq_n_u8(0xED));
    const uint8x16_t f0 = vceqq_u8(before, vdupq_n_u8(0xF0));
    const uint8x16_t f4 = vceqq_u8(before, vdupq_n_u8(0xF4));
    return mask(vorrq_u8(vorrq_u8(vandq_u8(e0, up_to_9f), vbicq_u8(ed, up_to_9f)),
                         vorrq_u8(vandq_u8(f0, up_to_8f), vbicq_u8(f4, up_to_8f))));
  }

 private:
  // Each lane all ones or all zeros: keep one bit of each, its lane's, and add up each half.
  static std::uint32_t mask(uint8x16_t lanes) noexcept {
    constexpr std::uint8_t lane_bits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                            1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(lane_bits));
    return static_cast<std::uint32_t>(vaddv_u8(vget_low_u8(bits))) |
           (static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
  }
  [[nodiscard]] uint8x16_t special_lanes() const noexcept {
    return vorrq_u8(vorrq_u8(vceqq_u8(bytes_, vdupq_n_u8('"')), vceqq_u8(bytes_, vdupq_n_u8('\\'))),
                    vcleq_u8(bytes_, vdupq_n_u8(0x1F)));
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
    const std::uint32_t attention = block.attention();
    if (attention == 0) {
      p += 16;
      continue;
    }
    const std::uint32_t high = block.high();
    const std::uint32_t special = attention & ~high;  // '"', '\\' and control bytes
    // The bytes before the first special one (all sixteen when there is none).
    const std::uint32_t before_special = special == 0 ? 0xFFFF : (special & (0 - special)) - 1;
    if ((high & before_special) == 0) return p + std::countr_zero(special);

    // Each lead byte of a sequence of two, three or four bytes calls for one, two or three
    // continuation bytes (0x80 to 0xBF) right after it, and no other byte does.
    const std::uint32_t continuation = block.continuation();
    const std::uint32_t lead = high & ~continuation;
    const std::uint32_t lead3 = block.at_least(0xE0);
    std::uint32_t lead4 = 0;
    std::uint32_t fault = 0;
    if (block.rare() != 0) {
      lead4 = block.at_least(0xF0);
      fault = block.bad_lead() | block.bad_second();
    }
    const std::uint32_t called_for = (lead << 1) | (lead3 << 2) | (lead4 << 3);
    fault |= (called_for ^ continuation) & 0xFFFF;

    if (special != 0) {
      // Up to the special byte, which must not stand where a continuation byte is due.
      const auto at = static_cast<unsigned>(std::countr_zero(special));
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
  return scan == StringScan::words ? skip_string_text(p, end) : skip_plain_bytes_one_by_one(p, end);
}

}  // namespace link_client::digest::detail
