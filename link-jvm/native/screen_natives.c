/* The list on screen: the numbers of a step's screen (its handle, its changes in both forms)
 * beside the step's own, the session's screen, and a screen's items copied out a range at a
 * time. A screen handle never changes once made, so its items are read without the session's
 * lock; the Java side holds the screen's own lock, which its release takes too. */
#include "screen_natives.h"

#include <stdbool.h>
#include <stddef.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"

/* Numbers are written through a small buffer, a batch at a time: the lists' lengths are the
 * gateway's to choose. */
enum { batch_size = 96 };

typedef struct number_writer {
  JNIEnv* env;
  jlongArray array;
  jsize at;
  size_t buffered;
  jlong buffer[batch_size];
} number_writer;

static void writer_flush(number_writer* writer) {
  if (writer->buffered == 0) return;
  (*writer->env)
      ->SetLongArrayRegion(writer->env, writer->array, writer->at, (jsize)writer->buffered,
                           writer->buffer);
  writer->at += (jsize)writer->buffered;
  writer->buffered = 0;
}

static void writer_put(number_writer* writer, jlong value) {
  if (writer->buffered == batch_size) writer_flush(writer);
  writer->buffer[writer->buffered++] = value;
}

/* Puts a size, which Java reads as an int; false, with the refusal pending, for one that does
 * not fit. */
static bool writer_put_size(number_writer* writer, size_t value) {
  if (!jni_fits_int(writer->env, value)) return false;
  writer_put(writer, (jlong)value);
  return true;
}

static bool writer_put_sizes(number_writer* writer, const size_t* values, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i) {
    if (!writer_put_size(writer, values[i])) return false;
  }
  return true;
}

/* The count of numbers a step's array holds; false when they would not fit a Java array. */
static bool step_length(size_t head_count, size_t row_changes, size_t screen_changes,
                        const link_screen_batch* made, size_t* length) {
  const size_t limit = (size_t)INT32_MAX;
  const size_t parts[] = {row_changes,          row_changes,         row_changes,
                          screen_changes,       screen_changes,      screen_changes,
                          screen_changes,       made->removed_count, made->inserted_count,
                          made->reloaded_count, made->moved_count,   made->moved_count};
  size_t total = head_count + jni_screen_head_count;
  size_t i;
  for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
    if (parts[i] > limit - total) return false;
    total += parts[i];
  }
  *length = total;
  return true;
}

jlongArray jni_new_step_numbers(JNIEnv* env, const link_sync_session* session, const jlong* head,
                                size_t head_count, const link_change* changes,
                                size_t change_count) {
  const link_screen_change* screen_changes = NULL;
  size_t screen_change_count = 0;
  link_screen_batch made;
  link_screen* screen = NULL;
  number_writer writer;
  size_t length = 0;
  size_t i;
  link_status status =
      link_sync_session_screen_changes(session, &screen_changes, &screen_change_count);
  if (status == LINK_OK) status = link_sync_session_screen_batch(session, &made);
  if (status == LINK_OK) status = link_sync_session_screen(session, &screen);
  if (status != LINK_OK) {
    /* The call itself was made: say so, and how to catch up. */
    jni_throw_status(env, status,
                     status == LINK_OUT_OF_MEMORY
                         ? "out of memory for the step's screen after the call was made: take "
                           "LinkSession.screen() and reset the list to it"
                         : NULL,
                     link_status_name(status));
    return NULL;
  }
  if (!step_length(head_count, change_count, screen_change_count, &made, &length)) {
    link_screen_free(screen);
    jni_throw_status(env, LINK_INTERNAL_ERROR, "a list longer than a Java array can hold", NULL);
    return NULL;
  }
  writer.env = env;
  writer.at = 0;
  writer.buffered = 0;
  writer.array = (*env)->NewLongArray(env, (jsize)length);
  if (writer.array == NULL) {
    link_screen_free(screen);
    return NULL;
  }
  for (i = 0; i < head_count; ++i) writer_put(&writer, head[i]);
  /* The screen's part of the head, in the order of Step's SCREEN_* indexes. */
  writer_put(&writer, JNI_HANDLE(screen));
  if (!writer_put_size(&writer, link_screen_count(screen)) ||
      !writer_put_size(&writer, change_count) || !writer_put_size(&writer, screen_change_count) ||
      !writer_put_size(&writer, made.removed_count) ||
      !writer_put_size(&writer, made.inserted_count) ||
      !writer_put_size(&writer, made.reloaded_count) || !writer_put_size(&writer, made.moved_count))
    goto refused;
  for (i = 0; i < change_count; ++i) {
    writer_put(&writer, (jlong)changes[i].kind);
    if (!writer_put_size(&writer, changes[i].index) || !writer_put_size(&writer, changes[i].count))
      goto refused;
  }
  for (i = 0; i < screen_change_count; ++i) {
    writer_put(&writer, (jlong)screen_changes[i].kind);
    if (!writer_put_size(&writer, screen_changes[i].index) ||
        !writer_put_size(&writer, screen_changes[i].count) ||
        !writer_put_size(&writer, screen_changes[i].to))
      goto refused;
  }
  if (!writer_put_sizes(&writer, made.removed, made.removed_count) ||
      !writer_put_sizes(&writer, made.inserted, made.inserted_count) ||
      !writer_put_sizes(&writer, made.reloaded, made.reloaded_count))
    goto refused;
  for (i = 0; i < made.moved_count; ++i) {
    if (!writer_put_size(&writer, made.moved_from[i]) ||
        !writer_put_size(&writer, made.moved_to[i]))
      goto refused;
  }
  writer_flush(&writer);
  return writer.array;

refused:
  link_screen_free(screen);
  (*env)->DeleteLocalRef(env, writer.array);
  return NULL;
}

static jlong session_screen(JNIEnv* env, jclass native, jlong handle) {
  link_screen* screen = NULL;
  (void)native;
  if (!jni_check(env,
                 link_sync_session_screen(JNI_POINTER(const link_sync_session, handle), &screen),
                 NULL))
    return 0;
  return JNI_HANDLE(screen);
}

static void screen_free(JNIEnv* env, jclass native, jlong handle) {
  (void)env;
  (void)native;
  link_screen_free(JNI_POINTER(link_screen, handle));
}

static jint screen_count(JNIEnv* env, jclass native, jlong handle) {
  const size_t count = link_screen_count(JNI_POINTER(const link_screen, handle));
  (void)native;
  if (!jni_fits_int(env, count)) return 0;
  return (jint)count;
}

/* Items start .. start + count - 1: id, kind and 1 for from an earlier run into numbers (three
 * each), text and msg-id into texts (two each; a msg-id left null when there is none). */
static void screen_items(JNIEnv* env, jclass native, jlong handle, jint start, jint count,
                         jlongArray numbers, jobjectArray texts) {
  const link_screen* screen = JNI_POINTER(const link_screen, handle);
  number_writer writer;
  jint i;
  (void)native;
  if (numbers == NULL || texts == NULL) {
    jni_throw_status(env, LINK_NULL_ARGUMENT, "numbers or texts is null", NULL);
    return;
  }
  if (start < 0 || count < 0 || (size_t)start + (size_t)count > link_screen_count(screen) ||
      (size_t)(*env)->GetArrayLength(env, numbers) < 3 * (size_t)count ||
      (size_t)(*env)->GetArrayLength(env, texts) < 2 * (size_t)count) {
    jni_throw_status(env, LINK_OUT_OF_RANGE, "no such items on the screen", NULL);
    return;
  }
  writer.env = env;
  writer.array = numbers;
  writer.at = 0;
  writer.buffered = 0;
  for (i = 0; i < count; ++i) {
    link_screen_item item;
    if (!jni_check(env, link_screen_item_at(screen, (size_t)start + (size_t)i, &item), NULL))
      return;
    writer_put(&writer, jni_unsigned(item.id));
    writer_put(&writer, (jlong)item.kind);
    writer_put(&writer, item.from_earlier_run ? 1 : 0);
    if (!jni_set_bytes(env, texts, 2 * i, item.text, item.text_length) ||
        (item.msg_id_length > 0 &&
         !jni_set_bytes(env, texts, 2 * i + 1, item.msg_id, item.msg_id_length)))
      return;
  }
  writer_flush(&writer);
}

bool jni_register_screen(JNIEnv* env, jclass native) {
  const JNINativeMethod methods[] = {
      JNI_METHOD("sessionScreen", "(J)J", session_screen),
      JNI_METHOD("screenFree", "(J)V", screen_free),
      JNI_METHOD("screenCount", "(J)I", screen_count),
      JNI_METHOD("screenItems", "(JII[J[[B)V", screen_items),
  };
  return JNI_REGISTER(env, native, methods);
}
