/* UTF-16 to the library's UTF-8: runs of ASCII a block at a time, the rest a code unit at a
 * time. */
#include "utf16_text.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

/* How many code units from `at` on (up to `length`) are below 0x80 and written to `out`, a
 * block at a time; stops at the first block that holds another. */
static size_t ascii_run(const jchar* chars, size_t at, size_t length, char* out) {
  const size_t start = at;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16((short)0xFF80);
  for (; at + 16 <= length; at += 16) {
    __m128i first = _mm_loadu_si128((const __m128i*)(const void*)(chars + at));
    __m128i second = _mm_loadu_si128((const __m128i*)(const void*)(chars + at + 8));
    __m128i beyond = _mm_and_si128(_mm_or_si128(first, second), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128((__m128i*)(void*)(out + (at - start)), _mm_packus_epi16(first, second));
  }
#elif defined(__ARM_NEON) && defined(__aarch64__)
  for (; at + 16 <= length; at += 16) {
    uint16x8_t first = vld1q_u16((const uint16_t*)(chars + at));
    uint16x8_t second = vld1q_u16((const uint16_t*)(chars + at + 8));
    if (vmaxvq_u16(vorrq_u16(first, second)) >= 0x80) break;
    vst1q_u8((uint8_t*)(out + (at - start)), vcombine_u8(vmovn_u16(first), vmovn_u16(second)));
  }
#else
  for (; at + 4 <= length; at += 4) {
    uint64_t block;
    memcpy(&block, chars + at, sizeof block);
    if ((block & UINT64_C(0xFF80FF80FF80FF80)) != 0) break;
    out[at - start] = (char)chars[at];
    out[at - start + 1] = (char)chars[at + 1];
    out[at - start + 2] = (char)chars[at + 2];
    out[at - start + 3] = (char)chars[at + 3];
  }
#endif
  return at - start;
}

static int is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit < 0xDC00; }
static int is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit < 0xE000; }

size_t jni_utf8_of_utf16(const jchar* chars, size_t length, char* out) {
  size_t at = 0;
  size_t written = 0;
  while (at < length) {
    const size_t run = ascii_run(chars, at, length, out + written);
    at += run;
    written += run;
    /* Then a code unit at a time up to the next ASCII one, where a block may start again:
     * text beyond ASCII (CJK) comes in runs, which the blocks would only look at in vain. */
    while (at < length) {
      const unsigned unit = chars[at];
      if (unit < 0x80) {
        out[written++] = (char)unit;
        ++at;
        break;
      }
      ++at;
      if (unit < 0x800) {
        out[written++] = (char)(0xC0 | (unit >> 6));
        out[written++] = (char)(0x80 | (unit & 0x3F));
      } else if (is_high_surrogate(unit) && at < length && is_low_surrogate(chars[at])) {
        const unsigned point = 0x10000 + ((unit - 0xD800) << 10) + ((unsigned)chars[at++] - 0xDC00);
        out[written++] = (char)(0xF0 | (point >> 18));
        out[written++] = (char)(0x80 | ((point >> 12) & 0x3F));
        out[written++] = (char)(0x80 | ((point >> 6) & 0x3F));
        out[written++] = (char)(0x80 | (point & 0x3F));
      } else {
        /* The rest of the Basic Multilingual Plane, and unpaired surrogates (ED A0..BF xx). */
        out[written++] = (char)(0xE0 | (unit >> 12));
        out[written++] = (char)(0x80 | ((unit >> 6) & 0x3F));
        out[written++] = (char)(0x80 | (unit & 0x3F));
      }
    }
  }
  return written;
}
