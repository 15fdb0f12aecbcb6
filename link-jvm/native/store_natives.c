/* The store: a view kept in an SQLite file, opened by a UTF-8 path, and the app's values. */
#include <stdbool.h>
#include <stddef.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"

/* Carries the store's native methods from Java to the client library. store_open yields a handle
   that the other methods turn back into a pointer, until store_close ends its use. Text arguments
   are borrowed for the length of one library call and released before its status is checked, so a
   failed call leaves nothing borrowed. jni_register_store ties the functions to their Java names. */
static jlong store_open(JNIEnv* env, jclass native, jbyteArray path) {
  jni_text file;
  link_view_store* store = NULL;
  char* message = NULL;
  link_status status;
  (void)native;
  /* NUL-terminated for the library; Java refused a path holding a NUL. */
  if (!jni_borrow_text(env, path, "path", true, &file)) return 0;
  status = link_view_store_open(file.bytes, &store, &message);
  jni_release_text(&file);
  if (!jni_check(env, status, message)) return 0;
  return JNI_HANDLE(store);
}

static void store_close(JNIEnv* env, jclass native, jlong handle) {
  (void)env;
  (void)native;
  link_view_store_close(JNI_POINTER(link_view_store, handle));
}

static jlong store_load(JNIEnv* env, jclass native, jlong handle) {
  link_view* view = NULL;
  char* message = NULL;
  link_status status;
  (void)native;
  /* The call first: the arguments of jni_check may be read in any order. */
  status = link_view_store_load(JNI_POINTER(const link_view_store, handle), &view, &message);
  if (!jni_check(env, status, message)) return 0;
  return JNI_HANDLE(view);
}

/* Both handles are plain jlong values, so neither compiler would notice them swapped: the store
   comes first, then the view. */
static void store_save(JNIEnv* env, jclass native, jlong handle, jlong view) {
  char* message = NULL;
  link_status status;
  (void)native;
  status = link_view_store_save(JNI_POINTER(link_view_store, handle),
                                JNI_POINTER(const link_view, view), &message);
  (void)jni_check(env, status, message);
}

static void store_set_value(JNIEnv* env, jclass native, jlong handle, jbyteArray key,
                            jbyteArray value) {
  jni_text key_text, value_text;
  char* message = NULL;
  link_status status;
  (void)native;
  /* Unlike the path, keys and values ask for no terminator, because their lengths go to the
     library with them. */
  if (!jni_borrow_text(env, key, "key", false, &key_text)) return;
  /* The key is already borrowed at this point, so this early return has to release it; the one
     above has nothing to give back. */
  if (!jni_borrow_text(env, value, "value", false, &value_text)) {
    jni_release_text(&key_text);
    return;
  }
  status =
      link_view_store_set_value(JNI_POINTER(link_view_store, handle), key_text.bytes,
                                key_text.length, value_text.bytes, value_text.length, &message);
  jni_release_text(&key_text);
  jni_release_text(&value_text);
  (void)jni_check(env, status, message);
}

static jbyteArray store_value(JNIEnv* env, jclass native, jlong handle, jbyteArray key) {
  jni_text key_text;
  char* value = NULL;
  size_t length = 0;
  char* message = NULL;
  link_status status;
  jbyteArray found;
  (void)native;
  if (!jni_borrow_text(env, key, "key", false, &key_text)) return NULL;
  status = link_view_store_value(JNI_POINTER(const link_view_store, handle), key_text.bytes,
                                 key_text.length, &value, &length, &message);
  jni_release_text(&key_text);
  if (!jni_check(env, status, message)) return NULL;
  /* The pointer is tested and not the length: null means success without a value, while an empty
     value behind a non-null pointer still becomes an array. */
  if (value == NULL) return NULL;
  found = jni_new_bytes(env, value, length);
  /* Runs even when the array could not be made, since found is returned unchecked afterwards. */
  link_free(value);
  return found;
}

bool jni_register_store(JNIEnv* env, jclass native) {
  /* JNI does not compare a signature with the C function behind it. "(J[B[B)V" has to match
     store_set_value's parameters after env and native: a jlong, then two byte arrays, with no
     result. */
  const JNINativeMethod methods[] = {
      JNI_METHOD("storeOpen", "([B)J", store_open),
      JNI_METHOD("storeClose", "(J)V", store_close),
      JNI_METHOD("storeLoad", "(J)J", store_load),
      JNI_METHOD("storeSave", "(JJ)V", store_save),
      JNI_METHOD("storeSetValue", "(J[B[B)V", store_set_value),
      JNI_METHOD("storeValue", "(J[B)[B", store_value),
  };
  return JNI_REGISTER(env, native, methods);
}
