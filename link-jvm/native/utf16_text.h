/* utf16_text.h: a Java string's UTF-16 code units as the UTF-8 text the library reads. */
#ifndef LINK_JVM_UTF16_TEXT_H
#define LINK_JVM_UTF16_TEXT_H

#include <jni.h>
#include <stddef.h>

/* The most bytes jni_utf8_of_utf16 writes for `length` code units. */
#define JNI_UTF8_ROOM(length) ((size_t)(length) * 3)

/* Writes the UTF-8 form of the `length` code units at `chars` to `out`, which has room for
 * JNI_UTF8_ROOM(length) bytes, and returns the bytes written. A surrogate pair becomes its
 * character's four bytes. An unpaired surrogate has no UTF-8 form: it becomes the three bytes
 * its code unit would have, which are not UTF-8, so that the library refuses the text at the
 * offset where it goes wrong rather than take a text it was never given. Runs of code units
 * below 0x80 go sixteen at a time (SSE2 on x86-64, NEON on ARM64, else four at a time). */
size_t jni_utf8_of_utf16(const jchar* chars, size_t length, char* out);

#endif /* LINK_JVM_UTF16_TEXT_H */
