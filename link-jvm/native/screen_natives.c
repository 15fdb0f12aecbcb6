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
  /* Each list: its length, and the numbers of each of its entries. */
  const size_t parts[][2] = {
      {row_changes, JNI_CHANGE_NUMBERS}, {screen_changes, JNI_SCREEN_CHANGE_NUMBERS},
      {made->removed_count, 1},          {made->inserted_count, 1},
      {made->reloaded_count, 1},         {made->moved_count, JNI_MOVE_NUMBERS}};
  size_t total = head_count + JNI_SCREEN_HEAD_NUMBERS;
  size_t i;
  for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
    if (parts[i][0] > (limit - total) / parts[i][1]) return false;
    total += parts[i][0] * parts[i][1];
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
  size_t screen_head[JNI_SCREEN_HEAD_NUMBERS] = {0};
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
  /* The screen's part of the head: the handle, then sizes. */
  screen_head[JNI_SCREEN_HEAD_SIZE] = link_screen_count(screen);
  screen_head[JNI_SCREEN_HEAD_CHANGE_COUNT] = change_count;
  screen_head[JNI_SCREEN_HEAD_SCREEN_CHANGE_COUNT] = screen_change_count;
  screen_head[JNI_SCREEN_HEAD_REMOVED_COUNT] = made.removed_count;
  screen_head[JNI_SCREEN_HEAD_INSERTED_COUNT] = made.inserted_count;
  screen_head[JNI_SCREEN_HEAD_RELOADED_COUNT] = made.reloaded_count;
  screen_head[JNI_SCREEN_HEAD_MOVED_COUNT] = made.moved_count;
  for (i = 0; i < JNI_SCREEN_HEAD_NUMBERS; ++i) {
    if (i == JNI_SCREEN_HEAD_HANDLE) writer_put(&writer, JNI_HANDLE(screen));
    else if (!writer_put_size(&writer, screen_head[i])) goto refused;
  }
  for (i = 0; i < change_count; ++i) {
    size_t change[JNI_CHANGE_NUMBERS];
    change[JNI_CHANGE_KIND] = (size_t)changes[i].kind;
    change[JNI_CHANGE_INDEX] = changes[i].index;
    change[JNI_CHANGE_COUNT] = changes[i].count;
    if (!writer_put_sizes(&writer, change, JNI_CHANGE_NUMBERS)) goto refused;
  }
  for (i = 0; i < screen_change_count; ++i) {
    size_t change[JNI_SCREEN_CHANGE_NUMBERS];
    change[JNI_SCREEN_CHANGE_KIND] = (size_t)screen_changes[i].kind;
    change[JNI_SCREEN_CHANGE_INDEX] = screen_changes[i].index;
    change[JNI_SCREEN_CHANGE_COUNT] = screen_changes[i].count;
    change[JNI_SCREEN_CHANGE_TO] = screen_changes[i].to;
    if (!writer_put_sizes(&writer, change, JNI_SCREEN_CHANGE_NUMBERS)) goto refused;
  }
  if (!writer_put_sizes(&writer, made.removed, made.removed_count) ||
      !writer_put_sizes(&writer, made.inserted, made.inserted_count) ||
      !writer_put_sizes(&writer, made.reloaded, made.reloaded_count))
    goto refused;
  for (i = 0; i < made.moved_count; ++i) {
    size_t move[JNI_MOVE_NUMBERS];
    move[JNI_MOVE_FROM] = made.moved_from[i];
    move[JNI_MOVE_TO] = made.moved_to[i];
    if (!writer_put_sizes(&writer, move, JNI_MOVE_NUMBERS)) goto refused;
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

/* Items start .. start + count - 1: the numbers of each (JNI_SCREEN_ITEM_ID, _KIND and
 * _FROM_EARLIER_RUN, 1 for a send from an earlier run) into numbers, its texts (_TEXT and
 * _MSG_ID, a msg-id left null when there is none) into texts. */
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
      (size_t)(*env)->GetArrayLength(env, numbers) < JNI_SCREEN_ITEM_NUMBERS * (size_t)count ||
      (size_t)(*env)->GetArrayLength(env, texts) < JNI_SCREEN_ITEM_TEXTS * (size_t)count) {
    jni_throw_status(env, LINK_OUT_OF_RANGE, "no such items on the screen", NULL);
    return;
  }
  writer.env = env;
  writer.array = numbers;
  writer.at = 0;
  writer.buffered = 0;
  for (i = 0; i < count; ++i) {
    link_screen_item item;
    jlong numbered[JNI_SCREEN_ITEM_NUMBERS];
    const jsize texts_at = JNI_SCREEN_ITEM_TEXTS * i;
    size_t j;
    if (!jni_check(env, link_screen_item_at(screen, (size_t)start + (size_t)i, &item), NULL))
      return;
    numbered[JNI_SCREEN_ITEM_ID] = jni_unsigned(item.id);
    numbered[JNI_SCREEN_ITEM_KIND] = (jlong)item.kind;
    numbered[JNI_SCREEN_ITEM_FROM_EARLIER_RUN] = item.from_earlier_run ? 1 : 0;
    for (j = 0; j < JNI_SCREEN_ITEM_NUMBERS; ++j) writer_put(&writer, numbered[j]);
    if (!jni_set_bytes(env, texts, texts_at + JNI_SCREEN_ITEM_TEXT, item.text, item.text_length) ||
        (item.msg_id_length > 0 && !jni_set_bytes(env, texts, texts_at + JNI_SCREEN_ITEM_MSG_ID,
                                                  item.msg_id, item.msg_id_length)))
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
