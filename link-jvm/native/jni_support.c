/* The shared pieces of the native methods: cached classes, refusals, texts and arrays. */
#include "jni_support.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "utf16_text.h"

/* Set once by JNI_OnLoad, before any native method can run, and only read afterwards. */
static jclass link_exception_class;
/* A method ID stays valid only while its class stays loaded, which the global reference in
   link_exception_class ensures. */
static jmethodID link_exception_from_native;
static jclass byte_array_class;

/* A global reference to the class `name`; NULL with NoClassDefFoundError pending. */
static jclass global_class(JNIEnv* env, const char* name) {
  jclass local = (*env)->FindClass(env, name);
  jclass global;
  if (local == NULL) return NULL;
  /* FindClass gives a local reference, which dies when the native call that made it returns; later
     calls, on whatever thread, need a global one. */
  global = (jclass)(*env)->NewGlobalRef(env, local);
  (*env)->DeleteLocalRef(env, local);
  return global;
}

bool jni_cache_classes(JNIEnv* env) {
  /* The exception class and its factory method come first because jni_throw_status depends on
     both. A failure part way leaves the earlier references set, and jni_forget_classes copes with
     that by testing each for NULL. */
  link_exception_class = global_class(env, "link/client/LinkException");
  if (link_exception_class == NULL) return false;
  link_exception_from_native = (*env)->GetStaticMethodID(env, link_exception_class, "fromNative",
                                                         "(I[B)Llink/client/LinkException;");
  if (link_exception_from_native == NULL) return false;
  byte_array_class = global_class(env, "[B");
  return byte_array_class != NULL;
}

void jni_forget_classes(JNIEnv* env) {
  if (link_exception_class != NULL) (*env)->DeleteGlobalRef(env, link_exception_class);
  if (byte_array_class != NULL) (*env)->DeleteGlobalRef(env, byte_array_class);
  link_exception_class = NULL;
  link_exception_from_native = NULL;
  byte_array_class = NULL;
}

/* The message crosses as a byte array, and the Java factory method builds the exception from it.
   jni_new_bytes itself calls back here for an oversized text, but with a short fixed message, so
   the recursion ends after one level. With both texts NULL, Java gets an empty array. */
void jni_throw_status(JNIEnv* env, link_status status, const char* message, const char* fallback) {
  const char* text = message != NULL ? message : fallback;
  jbyteArray bytes = jni_new_bytes(env, text, text != NULL ? strlen(text) : 0);
  jobject exception;
  if (bytes == NULL) return; /* OutOfMemoryError is pending */
  exception = (*env)->CallStaticObjectMethod(env, link_exception_class, link_exception_from_native,
                                             (jint)status, bytes);
  (*env)->DeleteLocalRef(env, bytes);
  if ((*env)->ExceptionCheck(env)) return; /* making the exception threw one of its own */
  (*env)->Throw(env, (jthrowable)exception);
  (*env)->DeleteLocalRef(env, exception);
}

bool jni_check(JNIEnv* env, link_status status, char* message) {
  /* The throw copies the message into Java, so it has to come before the free. */
  if (status != LINK_OK) jni_throw_status(env, status, message, link_status_name(status));
  link_free(message);
  return status == LINK_OK;
}

void jni_throw_out_of_range(JNIEnv* env, const link_view* view, jint index) {
  size_t count = 0;
  /* Room enough for the longest case: an 11-character index and a 20-digit count make about 60
     characters. */
  char message[96];
  (void)link_view_row_count(view, &count);
  snprintf(message, sizeof message, "no row %ld: the view holds %zu row%s", (long)index, count,
           count == 1 ? "" : "s");
  jni_throw_status(env, LINK_OUT_OF_RANGE, message, NULL);
}

/* When the text fits, `bytes` points into the jni_text itself, so the struct must stay where it
   is, and not be copied, for as long as the text is in use. */
bool jni_borrow_text(JNIEnv* env, jbyteArray array, const char* name, bool terminate,
                     jni_text* text) {
  jsize length;
  size_t room;
  char* into;
  text->bytes = NULL;
  text->length = 0;
  text->allocated = NULL;
  if (array == NULL) {
    char message[64];
    snprintf(message, sizeof message, "%s is null", name);
    jni_throw_status(env, LINK_NULL_ARGUMENT, message, NULL);
    return false;
  }
  length = (*env)->GetArrayLength(env, array);
  /* The NUL counts towards the room: 4096 bytes fit inline without it but go to malloc with it. An
     empty array with `terminate` needs one byte and yields an empty C string; without it the room
     is 0 and `bytes` stays NULL. */
  room = (size_t)length + (terminate ? 1 : 0);
  if (room == 0) return true;
  if (room <= sizeof text->inline_bytes) {
    into = text->inline_bytes;
  } else {
    text->allocated = malloc(room);
    if (text->allocated == NULL) {
      jni_throw_status(env, LINK_OUT_OF_MEMORY, "out of memory for a copy of the text", NULL);
      return false;
    }
    into = text->allocated;
  }
  if (length > 0) (*env)->GetByteArrayRegion(env, array, 0, length, (jbyte*)into);
  if (terminate) into[length] = '\0';
  text->bytes = into;
  /* The length leaves out the NUL. */
  text->length = (size_t)length;
  return true;
}

bool jni_borrow_string(JNIEnv* env, jstring string, const char* name, jni_text* text) {
  /* The code units are copied out of the JVM a piece at a time into a buffer that stays in
   * the processor's cache, and encoded from there: nothing is pinned, and no copy is made
   * of the whole string. A piece that would end inside a surrogate pair ends before it. */
  enum { piece = 1024 };
  jchar units[piece];
  jsize length;
  jsize at = 0;
  char* into;
  size_t written = 0;
  text->bytes = NULL;
  text->length = 0;
  text->allocated = NULL;
  if (string == NULL) {
    char message[64];
    snprintf(message, sizeof message, "%s is null", name);
    jni_throw_status(env, LINK_NULL_ARGUMENT, message, NULL);
    return false;
  }
  length = (*env)->GetStringLength(env, string);
  /* An empty string succeeds with `bytes` NULL and nothing allocated. */
  if (length <= 0) return true;
  /* The room's size first checked to fit a size_t (a 32-bit one included). */
  if ((size_t)length <= SIZE_MAX / 3 && JNI_UTF8_ROOM(length) <= sizeof text->inline_bytes) {
    into = text->inline_bytes;
  } else if ((size_t)length > SIZE_MAX / 3 || (into = malloc(JNI_UTF8_ROOM(length))) == NULL) {
    jni_throw_status(env, LINK_OUT_OF_MEMORY, "out of memory for a copy of the text", NULL);
    return false;
  } else {
    text->allocated = into;
  }
  while (at < length) {
    /* For 2000 units the pieces are 1024 and 976. If unit 1023 is a high surrogate with more to
       follow, the first piece shrinks to 1023 and the second starts at that surrogate with 977, so
       the pair is encoded together. */
    jsize count = length - at < piece ? length - at : piece;
    (*env)->GetStringRegion(env, string, at, count, units);
    /* A high surrogate last in a piece that is not the string's end waits for the next. */
    if (at + count < length && count > 1 && units[count - 1] >= 0xD800 && units[count - 1] < 0xDC00)
      --count;
    written += jni_utf8_of_utf16(units, (size_t)count, into + written);
    /* Advances by the shortened count, so that a surrogate held back is read again at the head of
       the next piece. */
    at += count;
  }
  text->bytes = into;
  text->length = written;
  return true;
}

/* Inline text leaves `allocated` NULL, which free ignores, and clearing it makes a second release
   harmless. `bytes` is not reset and must not be read afterwards. */
void jni_release_text(jni_text* text) {
  free(text->allocated);
  text->allocated = NULL;
}

jbyteArray jni_new_bytes(JNIEnv* env, const char* bytes, size_t length) {
  jbyteArray array;
  /* Checked before the cast to jsize, which would otherwise turn a large length into a negative or
     truncated one. */
  if (length > (size_t)INT_MAX) {
    jni_throw_status(env, LINK_INTERNAL_ERROR, "a text longer than a Java array can hold", NULL);
    return NULL;
  }
  array = (*env)->NewByteArray(env, (jsize)length);
  if (array == NULL) return NULL;
  if (length > 0) (*env)->SetByteArrayRegion(env, array, 0, (jsize)length, (const jbyte*)bytes);
  return array;
}

jlongArray jni_new_longs(JNIEnv* env, const jlong* values, size_t count) {
  jlongArray array;
  if (count > (size_t)INT_MAX) {
    jni_throw_status(env, LINK_INTERNAL_ERROR, "a list longer than a Java array can hold", NULL);
    return NULL;
  }
  array = (*env)->NewLongArray(env, (jsize)count);
  if (array == NULL) return NULL;
  if (count > 0) (*env)->SetLongArrayRegion(env, array, 0, (jsize)count, values);
  return array;
}

jlongArray jni_new_changes(JNIEnv* env, const jlong* head, size_t head_count,
                           const link_change* changes, size_t count) {
  /* Written through a small buffer, a batch of changes at a time: a list's length is the
   * gateway's to choose. */
  enum { batch = 32 };
  enum { width = JNI_CHANGE_NUMBERS };
  jlong numbers[width * batch];
  jlongArray array;
  size_t done = 0;
  /* Dividing instead of multiplying keeps the test itself from overflowing. It relies on
     head_count being no more than INT_MAX, since the subtraction is unsigned. */
  if (count > ((size_t)INT_MAX - head_count) / width) {
    jni_throw_status(env, LINK_INTERNAL_ERROR, "a list longer than a Java array can hold", NULL);
    return NULL;
  }
  /* With a head of 1 number and 2 changes the array has 7 elements: the head at 0, the changes at
     1 to 3 and 4 to 6. */
  array = (*env)->NewLongArray(env, (jsize)(head_count + width * count));
  if (array == NULL) return NULL;
  if (head_count > 0) (*env)->SetLongArrayRegion(env, array, 0, (jsize)head_count, head);
  while (done < count) {
    /* 70 changes go out in batches of 32, 32 and 6. */
    size_t n = count - done < batch ? count - done : batch;
    size_t i;
    for (i = 0; i < n; ++i) {
      const link_change* change = &changes[done + i];
      /* jni_fits_int has already thrown when it returns false, so only the half-filled array is
         left to drop. */
      if (!jni_fits_int(env, change->index) || !jni_fits_int(env, change->count)) {
        (*env)->DeleteLocalRef(env, array);
        return NULL;
      }
      numbers[width * i + JNI_CHANGE_KIND] = (jlong)change->kind;
      numbers[width * i + JNI_CHANGE_INDEX] = (jlong)change->index;
      numbers[width * i + JNI_CHANGE_COUNT] = (jlong)change->count;
    }
    (*env)->SetLongArrayRegion(env, array, (jsize)(head_count + width * done), (jsize)(width * n),
                               numbers);
    done += n;
  }
  return array;
}

jobjectArray jni_new_byte_arrays(JNIEnv* env, size_t count) {
  if (count > (size_t)INT_MAX) {
    jni_throw_status(env, LINK_INTERNAL_ERROR, "a list longer than a Java array can hold", NULL);
    return NULL;
  }
  /* Every element starts as null, and stays so until jni_set_bytes fills it. */
  return (*env)->NewObjectArray(env, (jsize)count, byte_array_class, NULL);
}

bool jni_set_bytes(JNIEnv* env, jobjectArray arrays, jsize index, const char* bytes,
                   size_t length) {
  jbyteArray element = jni_new_bytes(env, bytes, length);
  if (element == NULL) return false;
  (*env)->SetObjectArrayElement(env, arrays, index, element);
  (*env)->DeleteLocalRef(env, element);
  /* Storing the element can throw too, for instance for an index outside the array. */
  return !(*env)->ExceptionCheck(env);
}

jlong jni_unsigned(uint64_t value) {
  /* Copying the bits avoids a signed conversion whose result C leaves to the implementation for
     values above the jlong range: 2^64 - 1 arrives in Java as -1. */
  jlong bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool jni_fits_int(JNIEnv* env, size_t value) {
  if (value <= (size_t)INT_MAX) return true;
  jni_throw_status(env, LINK_INTERNAL_ERROR, "more rows than a Java int can count", NULL);
  return false;
}
