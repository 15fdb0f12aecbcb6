/* One row of a view at a time: the count, and each row's text, key, sequence numbers and
 * echo mark, copied out. A Java index is an int: a negative one is outside the rows, like one
 * at or past the count, and never reaches the library as a huge size_t. */
#include <stdbool.h>
#include <stddef.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"

/* Throws for a refused row call: LINK_OUT_OF_RANGE with the index and the row count. */
static bool check_row(JNIEnv* env, link_status status, const link_view* view, jint index) {
  if (status == LINK_OUT_OF_RANGE) {
    jni_throw_out_of_range(env, view, index);
    return false;
  }
  return jni_check(env, status, NULL);
}

/* The row index as the library takes it; false, with the refusal pending, for a negative
 * one. */
static bool row_index(JNIEnv* env, const link_view* view, jint index, size_t* row) {
  if (index < 0) {
    jni_throw_out_of_range(env, view, index);
    return false;
  }
  *row = (size_t)index;
  return true;
}

static jint view_row_count(JNIEnv* env, jclass native, jlong handle) {
  size_t count = 0;
  (void)native;
  if (!jni_check(env, link_view_row_count(JNI_POINTER(const link_view, handle), &count), NULL))
    return 0;
  if (!jni_fits_int(env, count)) return 0;
  return (jint)count;
}

static jbyteArray view_row_text(JNIEnv* env, jclass native, jlong handle, jint index) {
  const link_view* view = JNI_POINTER(const link_view, handle);
  const char* text = NULL;
  size_t length = 0, row;
  (void)native;
  if (!row_index(env, view, index, &row)) return NULL;
  if (!check_row(env, link_view_row_text(view, row, &text, &length), view, index)) return NULL;
  return jni_new_bytes(env, text, length);
}

static jlongArray view_row_key(JNIEnv* env, jclass native, jlong handle, jint index) {
  const link_view* view = JNI_POINTER(const link_view, handle);
  link_key_kind kind = LINK_KEY_NONE;
  uint64_t value = 0;
  size_t row;
  jlong key[JNI_ROW_KEY_NUMBERS];
  (void)native;
  if (!row_index(env, view, index, &row)) return NULL;
  if (!check_row(env, link_view_row_key(view, row, &kind, &value), view, index)) return NULL;
  key[JNI_ROW_KEY_KIND] = (jlong)kind;
  key[JNI_ROW_KEY_VALUE] = jni_unsigned(value);
  return jni_new_longs(env, key, JNI_ROW_KEY_NUMBERS);
}

static jlongArray view_row_seqs(JNIEnv* env, jclass native, jlong handle, jint index) {
  const link_view* view = JNI_POINTER(const link_view, handle);
  const uint64_t* seqs = NULL;
  size_t count = 0, row;
  (void)native;
  if (!row_index(env, view, index, &row)) return NULL;
  if (!check_row(env, link_view_row_seqs(view, row, &seqs, &count), view, index)) return NULL;
  /* uint64_t and jlong have the same size: the bits are copied as they are. */
  return jni_new_longs(env, (const jlong*)(const void*)seqs, count);
}

static jboolean view_row_is_own_echo(JNIEnv* env, jclass native, jlong handle, jint index) {
  const link_view* view = JNI_POINTER(const link_view, handle);
  bool is_own = false;
  size_t row;
  (void)native;
  if (!row_index(env, view, index, &row)) return JNI_FALSE;
  if (!check_row(env, link_view_row_is_own_echo(view, row, &is_own), view, index)) return JNI_FALSE;
  return is_own ? JNI_TRUE : JNI_FALSE;
}

bool jni_register_rows(JNIEnv* env, jclass native) {
  const JNINativeMethod methods[] = {
      JNI_METHOD("viewRowCount", "(J)I", view_row_count),
      JNI_METHOD("viewRowText", "(JI)[B", view_row_text),
      JNI_METHOD("viewRowKey", "(JI)[J", view_row_key),
      JNI_METHOD("viewRowSeqs", "(JI)[J", view_row_seqs),
      JNI_METHOD("viewRowIsOwnEcho", "(JI)Z", view_row_is_own_echo),
  };
  return JNI_REGISTER(env, native, methods);
}
