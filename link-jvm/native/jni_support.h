/* jni_support.h: what every native method of the JVM binding shares: the classes cached when
 * the library is loaded, refusals thrown as link.client.LinkException, texts borrowed from
 * Java byte arrays, and results copied into new Java arrays.
 *
 * Every native method copies what the library hands out into Java arrays before it returns,
 * and on any failure returns with a Java exception pending (and a neutral value that Java
 * never reads). Messages travel to Java as UTF-8 bytes, made into a String there: JNI's own
 * string functions read and write modified UTF-8, which mangles NUL and every character
 * outside the Basic Multilingual Plane: string arguments are read as UTF-16 and encoded here. */
#ifndef LINK_JVM_JNI_SUPPORT_H
#define LINK_JVM_JNI_SUPPORT_H

#include <jni.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "jni_layout.h"
#include "link_client/link_client.h"

/* Looks up and keeps (as global references) the classes and methods the native methods use;
 * false, with an exception pending, when one is missing. jni_forget_classes lets them go. */
bool jni_cache_classes(JNIEnv* env);
void jni_forget_classes(JNIEnv* env);

/* Throws LinkException with `status` and `message` (UTF-8, NUL-terminated), or, when
 * `message` is NULL (the library had no memory for it, or the function gives none),
 * `fallback`. Frees nothing. */
void jni_throw_status(JNIEnv* env, link_status status, const char* message, const char* fallback);

/* For a call that gave `status` and a library message: throws unless status is LINK_OK, and
 * frees the message either way. True when the call succeeded. */
bool jni_check(JNIEnv* env, link_status status, char* message);

/* Throws LinkException LINK_OUT_OF_RANGE for a row index outside the rows of `view`, with a
 * message naming the index and the row count. */
void jni_throw_out_of_range(JNIEnv* env, const link_view* view, jint index);

/* A text argument: the bytes of a Java byte array, copied into `inline_bytes` when they fit
 * and else into memory of its own. */
typedef struct jni_text {
  const char* bytes; /* NULL when length is 0 */
  size_t length;
  char* allocated;
  char inline_bytes[4096];
} jni_text;

/* Borrows the bytes of `array` into `text`; with `terminate`, a NUL follows them (for paths).
 * False, with an exception pending, for a NULL array (LinkException LINK_NULL_ARGUMENT naming
 * `name`) or when memory runs out, and then nothing is held. After a borrow that succeeded,
 * release the text with jni_release_text. */
bool jni_borrow_text(JNIEnv* env, jbyteArray array, const char* name, bool terminate,
                     jni_text* text);
void jni_release_text(jni_text* text);

/* Borrows the text of a Java string into `text`, as UTF-8 (see jni_utf8_of_utf16: an unpaired
 * surrogate becomes bytes that the library refuses), encoded here from the string's UTF-16
 * without a copy made in Java. False, with an exception pending, for a NULL string
 * (LinkException LINK_NULL_ARGUMENT naming `name`) or when memory runs out, and then nothing
 * is held. Release it with jni_release_text. */
bool jni_borrow_string(JNIEnv* env, jstring string, const char* name, jni_text* text);

/* New Java arrays holding copies; NULL, with an exception pending, when memory runs out.
 * jni_new_bytes takes NULL with length 0 for the empty array. */
jbyteArray jni_new_bytes(JNIEnv* env, const char* bytes, size_t length);
jlongArray jni_new_longs(JNIEnv* env, const jlong* values, size_t count);
jobjectArray jni_new_byte_arrays(JNIEnv* env, size_t count);

/* A new long array: the `head_count` numbers at `head`, then the JNI_CHANGE_NUMBERS numbers of
 * each of the `count` changes (jni_layout.h). NULL, with an exception pending, when memory runs out
 * or an index or count does not fit a Java int. */
jlongArray jni_new_changes(JNIEnv* env, const jlong* head, size_t head_count,
                           const link_change* changes, size_t count);

/* Puts a copy of `length` bytes at `bytes` into element `index` of `arrays`; false, with an
 * exception pending, when memory runs out. Keeps no local reference, so that a long list
 * stays within the JVM's local reference capacity. */
bool jni_set_bytes(JNIEnv* env, jobjectArray arrays, jsize index, const char* bytes, size_t length);

/* An unsigned 64-bit number as the bits of a jlong, which Java reads with
 * Long.toUnsignedString. */
jlong jni_unsigned(uint64_t value);

/* A size as a jlong or jint for Java; false, with LinkException LINK_INTERNAL_ERROR pending,
 * for one that does not fit (more than 2^31 - 1 rows: no list on screen holds so many). */
bool jni_fits_int(JNIEnv* env, size_t value);

/* Handles travel as jlongs. */
#define JNI_POINTER(type, handle) ((type*)(intptr_t)(handle))
#define JNI_HANDLE(pointer) ((jlong)(intptr_t)(pointer))

#endif /* LINK_JVM_JNI_SUPPORT_H */
