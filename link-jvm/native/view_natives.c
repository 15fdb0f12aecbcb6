/* The view's life, its applies and what it says about itself as a whole. */
#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"

/* Carries the view's native methods from Java to the client library: creating and freeing a view,
   applying documents to it and reading its state. The six apply methods differ only in the form of
   the text, byte array or string, and in the library function they pass on as an apply_function.
   Both forms end in apply_borrowed, which makes the call and builds the array for Java. The
   reading methods check the status first, then copy the result into a Java value and free what the
   library allocated for it. */
typedef link_status (*apply_function)(link_view*, const char*, size_t, link_outcome*,
                                      const link_change**, size_t*, char**);

/* Applies the borrowed `document` with `apply` and releases it: {outcome, then the change
 * list}. */
static jlongArray apply_borrowed(JNIEnv* env, jlong handle, jni_text* document,
                                 apply_function apply) {
  link_outcome outcome = LINK_APPLIED;
  const link_change* changes = NULL;
  size_t count = 0;
  char* message = NULL;
  link_status status;
  jlong head[JNI_APPLY_NUMBERS];
  status = apply(JNI_POINTER(link_view, handle), document->bytes, document->length, &outcome,
                 &changes, &count, &message);
  /* The document is released here for both outcomes, so the callers hand it over and must not
     release it again. */
  jni_release_text(document);
  if (!jni_check(env, status, message)) return NULL;
  /* The list is the view's until its next apply: copied now, under the caller's lock. */
  head[JNI_APPLY_OUTCOME] = (jlong)outcome;
  /* The head numbers come first in the array and the changes follow, so a reader has to skip
     JNI_APPLY_NUMBERS entries to reach the list. */
  return jni_new_changes(env, head, JNI_APPLY_NUMBERS, changes, count);
}

/* Applies the document in the byte array `text` with `apply`. */
static jlongArray apply_document(JNIEnv* env, jlong handle, jbyteArray text, apply_function apply) {
  jni_text document;
  /* A failed borrow returns at once: there is no document to apply or to release. */
  if (!jni_borrow_text(env, text, "text", false, &document)) return NULL;
  return apply_borrowed(env, handle, &document, apply);
}

/* Applies the document in the string `text` with `apply`. */
static jlongArray apply_string(JNIEnv* env, jlong handle, jstring text, apply_function apply) {
  jni_text document;
  /* From here on a string takes the same path as a byte array, since both are now a jni_text. */
  if (!jni_borrow_string(env, text, "text", &document)) return NULL;
  return apply_borrowed(env, handle, &document, apply);
}

static jlong view_new(JNIEnv* env, jclass native) {
  link_view* view = NULL;
  (void)native;
  /* The call can sit inside the argument list because no other argument reads what it writes; this
     function has no message, hence the NULL. */
  if (!jni_check(env, link_view_new(&view), NULL)) return 0;
  return JNI_HANDLE(view);
}

static void view_free(JNIEnv* env, jclass native, jlong handle) {
  (void)env;
  (void)native;
  /* The handle is dead after this call, and so is the change list of the last apply, which
     belonged to the view. */
  link_view_free(JNI_POINTER(link_view, handle));
}

static jlongArray view_apply_delta(JNIEnv* env, jclass native, jlong handle, jbyteArray text) {
  (void)native;
  return apply_document(env, handle, text, link_view_apply_delta);
}

static jlongArray view_apply_snapshot(JNIEnv* env, jclass native, jlong handle, jbyteArray text) {
  (void)native;
  return apply_document(env, handle, text, link_view_apply_snapshot);
}

static jlongArray view_replace_with_snapshot(JNIEnv* env, jclass native, jlong handle,
                                             jbyteArray text) {
  (void)native;
  return apply_document(env, handle, text, link_view_replace_with_snapshot);
}

static jlongArray view_apply_delta_string(JNIEnv* env, jclass native, jlong handle, jstring text) {
  (void)native;
  return apply_string(env, handle, text, link_view_apply_delta);
}

static jlongArray view_apply_snapshot_string(JNIEnv* env, jclass native, jlong handle,
                                             jstring text) {
  (void)native;
  return apply_string(env, handle, text, link_view_apply_snapshot);
}

static jlongArray view_replace_with_snapshot_string(JNIEnv* env, jclass native, jlong handle,
                                                    jstring text) {
  (void)native;
  return apply_string(env, handle, text, link_view_replace_with_snapshot);
}

static jlongArray view_cursor(JNIEnv* env, jclass native, jlong handle) {
  bool has_cursor = false;
  uint64_t cursor = 0;
  jlong value;
  (void)native;
  if (!jni_check(env, link_view_cursor(JNI_POINTER(const link_view, handle), &has_cursor, &cursor),
                 NULL))
    return NULL;
  value = jni_unsigned(cursor);
  /* The count tells the cases apart: a cursor of 0 gives an array of one element, no cursor gives
     an empty array, and a failed check has already returned NULL. */
  return jni_new_longs(env, &value, has_cursor ? 1 : 0);
}

static jlong view_version(JNIEnv* env, jclass native, jlong handle) {
  uint64_t version = 0;
  (void)native;
  /* The 0 returned on failure is an ordinary number too, so the result alone does not show that
     the check failed. */
  if (!jni_check(env, link_view_version(JNI_POINTER(const link_view, handle), &version), NULL))
    return 0;
  return jni_unsigned(version);
}

/* Numbers from 2^63 up reach Java as negative longs: 2^64 - 1 arrives as -1, so callers have to
   treat the elements as unsigned. */
static jlongArray view_seqs(JNIEnv* env, jclass native, jlong handle) {
  uint64_t* seqs = NULL;
  size_t count = 0;
  char* message = NULL;
  jlongArray array;
  link_status status;
  (void)native;
  /* The call first: the arguments of jni_check may be read in any order. */
  status = link_view_seqs(JNI_POINTER(const link_view, handle), &seqs, &count, &message);
  if (!jni_check(env, status, message)) return NULL;
  /* uint64_t and jlong have the same size: the bits are copied as they are. */
  array = jni_new_longs(env, (const jlong*)(const void*)seqs, count);
  /* The library's list is freed whether or not the array could be made; a NULL array is simply
     returned. */
  link_free(seqs);
  return array;
}

static jbyteArray view_inconsistency(JNIEnv* env, jclass native, jlong handle) {
  char* description = NULL;
  char* message = NULL;
  jbyteArray text;
  link_status status;
  (void)native;
  /* Kept out of jni_check's argument list because the call also sets message, which could
     otherwise be read before it is written. */
  status = link_view_inconsistency(JNI_POINTER(const link_view, handle), &description, &message);
  if (!jni_check(env, status, message)) return NULL;
  /* Success without a description: Java gets null, not an empty array. */
  if (description == NULL) return NULL;
  /* The library gives no length here, so the description is measured up to its terminating NUL,
     which is not copied. */
  text = jni_new_bytes(env, description, strlen(description));
  link_free(description);
  return text;
}

bool jni_register_view(JNIEnv* env, jclass native) {
  /* In C, jstring and jbyteArray are both jobject, so the compiler accepts a String signature
     paired with a byte array function. Each "String" entry must therefore name the function that
     ends in _string. */
  const JNINativeMethod methods[] = {
      JNI_METHOD("viewNew", "()J", view_new),
      JNI_METHOD("viewFree", "(J)V", view_free),
      JNI_METHOD("viewApplyDelta", "(J[B)[J", view_apply_delta),
      JNI_METHOD("viewApplySnapshot", "(J[B)[J", view_apply_snapshot),
      JNI_METHOD("viewReplaceWithSnapshot", "(J[B)[J", view_replace_with_snapshot),
      JNI_METHOD("viewApplyDeltaString", "(JLjava/lang/String;)[J", view_apply_delta_string),
      JNI_METHOD("viewApplySnapshotString", "(JLjava/lang/String;)[J", view_apply_snapshot_string),
      JNI_METHOD("viewReplaceWithSnapshotString", "(JLjava/lang/String;)[J",
                 view_replace_with_snapshot_string),
      JNI_METHOD("viewCursor", "(J)[J", view_cursor),
      JNI_METHOD("viewVersion", "(J)J", view_version),
      JNI_METHOD("viewSeqs", "(J)[J", view_seqs),
      JNI_METHOD("viewInconsistency", "(J)[B", view_inconsistency),
  };
  return JNI_REGISTER(env, native, methods);
}
