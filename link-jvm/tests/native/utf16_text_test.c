/* utf16_text_test: jni_utf8_of_utf16 beside a reference that encodes one code unit at a time,
 * on random texts of ASCII runs, two- and three-byte characters, surrogate pairs and unpaired
 * surrogates, of every length up to 300 code units. Built twice: with the processor's block
 * form and with the portable one (jvm-utf16-text, jvm-utf16-text-portable). */
#include "utf16_text.h"

#include <jni.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t put3(unsigned unit, unsigned char* out) {
  out[0] = (unsigned char)(0xE0 | (unit >> 12));
  out[1] = (unsigned char)(0x80 | ((unit >> 6) & 0x3F));
  out[2] = (unsigned char)(0x80 | (unit & 0x3F));
  return 3;
}

static size_t reference(const jchar* units, size_t length, unsigned char* out) {
  size_t at = 0;
  size_t written = 0;
  while (at < length) {
    const unsigned unit = units[at++];
    if (unit < 0x80) {
      out[written++] = (unsigned char)unit;
    } else if (unit < 0x800) {
      out[written++] = (unsigned char)(0xC0 | (unit >> 6));
      out[written++] = (unsigned char)(0x80 | (unit & 0x3F));
    } else if (unit >= 0xD800 && unit < 0xDC00 && at < length && units[at] >= 0xDC00 &&
               units[at] < 0xE000) {
      const unsigned point = 0x10000 + ((unit - 0xD800) << 10) + ((unsigned)units[at++] - 0xDC00);
      out[written++] = (unsigned char)(0xF0 | (point >> 18));
      out[written++] = (unsigned char)(0x80 | ((point >> 12) & 0x3F));
      out[written++] = (unsigned char)(0x80 | ((point >> 6) & 0x3F));
      out[written++] = (unsigned char)(0x80 | (point & 0x3F));
    } else {
      written += put3(unit, out + written);
    }
  }
  return written;
}

int main(void) {
  enum { most = 300 };
  static jchar units[most];
  static char encoded[JNI_UTF8_ROOM(most)];
  static unsigned char expected[JNI_UTF8_ROOM(most)];
  static const jchar kinds[] = {'a',    0,      0x7F,   0x80,   0x7FF,  0x800,  0xFFFF,
                                0xD83D, 0xDE00, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x4F60};
  const size_t kind_count = sizeof kinds / sizeof kinds[0];
  unsigned long state = 1;
  for (int round = 0; round < 100000; ++round) {
    size_t length;
    size_t written;
    size_t i;
    /* One generator for every platform: a linear congruential one. */
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    length = (size_t)(state >> 33) % (most + 1);
    for (i = 0; i < length; ++i) {
      state = state * 6364136223846793005UL + 1442695040888963407UL;
      /* Mostly ASCII in some texts, mostly beyond it in others. */
      units[i] = ((state >> 40) % 8 < (unsigned long)(round % 5) * 2)
                     ? (jchar)('a' + (state >> 20) % 26)
                     : kinds[(state >> 24) % kind_count];
    }
    written = jni_utf8_of_utf16(units, length, encoded);
    if (written != reference(units, length, expected) || memcmp(encoded, expected, written) != 0) {
      fprintf(stderr, "utf16_text_test: round %d, %zu code units: not the reference's bytes\n",
              round, length);
      return 1;
    }
  }
  puts("utf16_text_test: 100000 texts as the reference encodes them");
  return 0;
}
