/* The session: its life, each call with the step it fills copied out, the view it lends and
 * the pending sends. */
#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"
#include "screen_natives.h"

/* Checks the array Java gave for the step's texts; false, with a refusal pending, for one that
 * cannot hold them. */
static bool check_texts(JNIEnv* env, jobjectArray texts) {
  if (texts == NULL) {
    jni_throw_status(env, LINK_NULL_ARGUMENT, "texts is null", NULL);
    return false;
  }
  /* A longer array is accepted, and the elements past JNI_STEP_TEXTS are left as they were. */
  if ((*env)->GetArrayLength(env, texts) < JNI_STEP_TEXTS) {
    jni_throw_status(env, LINK_INTERNAL_ERROR, "texts has no room for the step's texts", NULL);
    return false;
  }
  return true;
}

/* Puts a text of the step (NULL: absent, left null) into texts[index]. */
static bool put_text(JNIEnv* env, jobjectArray texts, jsize index, const char* text,
                     size_t length) {
  /* Only a NULL pointer counts as absent. A text that is present but of length 0 still goes to
     jni_set_bytes, so the two cases stay distinct. */
  return text == NULL || jni_set_bytes(env, texts, index, text, length);
}

/* A step the session filled, copied out: its texts into `texts`, its numbers and its screen's
 * returned (see Step.fromNative). The step's lists and texts are the session's until its next
 * call. */
static jlongArray step_result(JNIEnv* env, const link_sync_session* session, const link_step* step,
                              jobjectArray texts) {
  jlong head[JNI_STEP_NUMBERS];
  /* The save error's message comes without a length, so strlen measures it. The NULL test beside
     it is needed because arguments are evaluated before put_text can see the NULL. The || chain
     stops at the first failure: texts already stored stay in the array, and the session keeps the
     effect of its call. */
  if (!put_text(env, texts, JNI_STEP_ERROR, step->error, step->error_length) ||
      !put_text(env, texts, JNI_STEP_SAVE_ERROR_MESSAGE, step->save_error_message,
                step->save_error_message != NULL ? strlen(step->save_error_message) : 0) ||
      !put_text(env, texts, JNI_STEP_MSG_ID, step->msg_id, step->msg_id_length))
    return NULL;
  /* A long array has no booleans, so flags travel as 1 or 0. The places are the JNI_STEP_*
     indexes, and every one of them used here must be set because head starts uninitialised.
     has_cursor goes beside the cursor so that Java need not read "no cursor" out of the number
     itself. */
  head[JNI_STEP_PENDING_CHANGED] = step->pending_changed ? 1 : 0;
  head[JNI_STEP_RESYNC] = step->resync ? 1 : 0;
  head[JNI_STEP_HAS_CURSOR] = step->has_cursor ? 1 : 0;
  head[JNI_STEP_CURSOR] = jni_unsigned(step->cursor);
  head[JNI_STEP_SAVE_ERROR] = (jlong)step->save_error;
  head[JNI_STEP_ERROR_STATUS] = (jlong)step->error_status;
  /* The screen's changes are read from the session itself, not from the step. They belong to this
     step only while no other call has been made on the session in between. */
  return jni_new_step_numbers(env, session, head, JNI_STEP_NUMBERS, step->changes,
                              step->change_count);
}

/* The common end of the calls that fill a step. The callers leave their step uninitialised, so the
   status must be checked before anything in it is read: a refused call returns null here without
   touching step or texts. */
static jlongArray finish(JNIEnv* env, jlong handle, link_status status, char* message,
                         const link_step* step, jobjectArray texts) {
  if (!jni_check(env, status, message)) return NULL;
  return step_result(env, JNI_POINTER(const link_sync_session, handle), step, texts);
}

typedef link_status (*plain_function)(link_sync_session*, link_step*, char**);
typedef link_status (*text_function)(link_sync_session*, const char*, size_t, link_step*, char**);

/* A call that takes no text. */
static jlongArray plain_call(JNIEnv* env, jlong handle, jobjectArray texts, plain_function call) {
  link_step step;
  char* message = NULL;
  link_status status;
  /* Checked before the call, not after: the call changes the session, and its step could not be
     handed to Java if the array then proved too short. */
  if (!check_texts(env, texts)) return NULL;
  status = call(JNI_POINTER(link_sync_session, handle), &step, &message);
  return finish(env, handle, status, message, &step, texts);
}

/* A call that takes one text (a document, a send's text, a msg-id). */
static jlongArray text_call(JNIEnv* env, jlong handle, jbyteArray text, const char* name,
                            jobjectArray texts, text_function call) {
  jni_text argument;
  link_step step;
  char* message = NULL;
  link_status status;
  if (!check_texts(env, texts)) return NULL;
  /* Borrowing comes after the check of texts, so a refusal there has nothing to release. When the
     borrow itself fails, the session has not been called. */
  if (!jni_borrow_text(env, text, name, false, &argument)) return NULL;
  status = call(JNI_POINTER(link_sync_session, handle), argument.bytes, argument.length, &step,
                &message);
  /* The library is done with the argument, and finish has several ways out. Releasing first spares
     each of them a release of its own. */
  jni_release_text(&argument);
  return finish(env, handle, status, message, &step, texts);
}

/* The same with the text given as a Java string. */
static jlongArray string_call(JNIEnv* env, jlong handle, jstring text, const char* name,
                              jobjectArray texts, text_function call) {
  jni_text argument;
  link_step step;
  char* message = NULL;
  link_status status;
  if (!check_texts(env, texts)) return NULL;
  /* The borrowed string has the same jni_text form as a borrowed byte array, so the same
     text_function can be called and jni_release_text ends it too. */
  if (!jni_borrow_string(env, text, name, &argument)) return NULL;
  status = call(JNI_POINTER(link_sync_session, handle), argument.bytes, argument.length, &step,
                &message);
  jni_release_text(&argument);
  return finish(env, handle, status, message, &step, texts);
}

/* Returns 0 with an exception pending on failure. Otherwise the handle is Java's to keep and to
   give back once through session_free. */
static jlong session_open(JNIEnv* env, jclass native, jbyteArray path) {
  jni_text file;
  link_sync_session* session = NULL;
  char* message = NULL;
  link_status status;
  (void)native;
  /* NUL-terminated for the library; Java refused a path holding a NUL. */
  if (!jni_borrow_text(env, path, "path", true, &file)) return 0;
  status = link_sync_session_open(file.bytes, &session, &message);
  jni_release_text(&file);
  if (!jni_check(env, status, message)) return 0;
  return JNI_HANDLE(session);
}

/* Summarises the session file at path without making a session handle. The result comes in two
   parts: the texts as the returned array, and the numbers written into the array Java passed in. */
static jobjectArray session_summary(JNIEnv* env, jclass native, jbyteArray path,
                                    jlongArray numbers) {
  jni_text file;
  link_summary* summary = NULL;
  char* message = NULL;
  jobjectArray texts = NULL;
  jlong values[JNI_SUMMARY_NUMBERS];
  link_status status;
  (void)native;
  /* Tested before the path is borrowed, so this return has nothing to release. It also keeps the
     region write further down within the array's bounds. */
  if (numbers == NULL || (*env)->GetArrayLength(env, numbers) < JNI_SUMMARY_NUMBERS) {
    jni_throw_status(env, LINK_INTERNAL_ERROR, "numbers has no room for a summary", NULL);
    return NULL;
  }
  if (!jni_borrow_text(env, path, "path", true, &file)) return NULL;
  status = link_sync_session_summary(file.bytes, &summary, &message);
  jni_release_text(&file);
  if (!jni_check(env, status, message)) return NULL;
  texts = jni_new_byte_arrays(env, JNI_SUMMARY_TEXTS);
  /* A missing last row or last item is no failure: its element stays null. If a text that is
     present cannot be stored, the whole array is dropped, so Java never gets a summary with a text
     silently left out. */
  if (texts != NULL &&
      ((summary->last_row != NULL && !jni_set_bytes(env, texts, JNI_SUMMARY_LAST_ROW,
                                                    summary->last_row, summary->last_row_length)) ||
       (summary->last_item != NULL &&
        !jni_set_bytes(env, texts, JNI_SUMMARY_LAST_ITEM, summary->last_item,
                       summary->last_item_length)))) {
    (*env)->DeleteLocalRef(env, texts);
    texts = NULL;
  }
  /* The numbers are written only once all the texts are in place. A failure on the way leaves
     Java's array unchanged. */
  if (texts != NULL) {
    values[JNI_SUMMARY_ROWS] = (jlong)summary->rows;
    values[JNI_SUMMARY_VERSION] = jni_unsigned(summary->version);
    values[JNI_SUMMARY_PENDING] = (jlong)summary->pending;
    values[JNI_SUMMARY_LAST_IS_PENDING] = summary->last_is_pending ? 1 : 0;
    (*env)->SetLongArrayRegion(env, numbers, 0, JNI_SUMMARY_NUMBERS, values);
  }
  /* Reached with or without a result, and only after the last read of the summary's fields, whose
     texts were copied above. */
  link_free(summary);
  return texts;
}

static jlong session_new(JNIEnv* env, jclass native) {
  link_sync_session* session = NULL;
  (void)native;
  if (!jni_check(env, link_sync_session_new(&session), NULL)) return 0;
  return JNI_HANDLE(session);
}

/* The handle is a plain pointer, so it must not be used again after this. A view handle from
   session_view is only lent by the session and ends with it, while screens have their own release
   in screen_free. */
static void session_free(JNIEnv* env, jclass native, jlong handle) {
  (void)env;
  (void)native;
  link_sync_session_free(JNI_POINTER(link_sync_session, handle));
}

/* This and the wrappers below differ only in the library function and the form of argument they
   pass on. The checks and the copying of the step are done in plain_call, text_call and
   string_call. */
static jlongArray session_start(JNIEnv* env, jclass native, jlong handle, jobjectArray texts) {
  (void)native;
  return plain_call(env, handle, texts, link_sync_session_start);
}

static jlongArray session_on_reconnect(JNIEnv* env, jclass native, jlong handle,
                                       jobjectArray texts) {
  (void)native;
  return plain_call(env, handle, texts, link_sync_session_on_reconnect);
}

static jlongArray session_flush(JNIEnv* env, jclass native, jlong handle, jobjectArray texts) {
  (void)native;
  return plain_call(env, handle, texts, link_sync_session_flush);
}

static jlongArray session_on_delta(JNIEnv* env, jclass native, jlong handle, jbyteArray text,
                                   jobjectArray texts) {
  (void)native;
  return text_call(env, handle, text, "text", texts, link_sync_session_on_delta);
}

static jlongArray session_on_snapshot(JNIEnv* env, jclass native, jlong handle, jbyteArray text,
                                      jobjectArray texts) {
  (void)native;
  return text_call(env, handle, text, "text", texts, link_sync_session_on_snapshot);
}

static jlongArray session_send(JNIEnv* env, jclass native, jlong handle, jbyteArray text,
                               jobjectArray texts) {
  (void)native;
  return text_call(env, handle, text, "text", texts, link_sync_session_send);
}

/* Ends in the same library function as session_on_delta. Only the way the text is borrowed
   differs, so a change in how deltas are handled belongs in neither wrapper. */
static jlongArray session_on_delta_string(JNIEnv* env, jclass native, jlong handle, jstring text,
                                          jobjectArray texts) {
  (void)native;
  return string_call(env, handle, text, "text", texts, link_sync_session_on_delta);
}

static jlongArray session_on_snapshot_string(JNIEnv* env, jclass native, jlong handle, jstring text,
                                             jobjectArray texts) {
  (void)native;
  return string_call(env, handle, text, "text", texts, link_sync_session_on_snapshot);
}

static jlongArray session_send_string(JNIEnv* env, jclass native, jlong handle, jstring text,
                                      jobjectArray texts) {
  (void)native;
  return string_call(env, handle, text, "text", texts, link_sync_session_send);
}

/* A msg-id has the same pointer and length form as a document, which is why text_call serves here
   as well. */
static jlongArray session_send_failed(JNIEnv* env, jclass native, jlong handle, jbyteArray msg_id,
                                      jobjectArray texts) {
  (void)native;
  return text_call(env, handle, msg_id, "msgId", texts, link_sync_session_send_failed);
}

static jlongArray session_dismiss(JNIEnv* env, jclass native, jlong handle, jbyteArray msg_id,
                                  jobjectArray texts) {
  (void)native;
  return text_call(env, handle, msg_id, "msgId", texts, link_sync_session_dismiss);
}

/* Two texts do not fit text_function, so the steps of text_call are written out here for both. A
   change to the order of checks and releases there applies here too. */
static jlongArray session_send_with_id(JNIEnv* env, jclass native, jlong handle, jbyteArray text,
                                       jbyteArray msg_id, jobjectArray texts) {
  jni_text typed, id;
  link_step step;
  char* message = NULL;
  link_status status;
  (void)native;
  if (!check_texts(env, texts)) return NULL;
  if (!jni_borrow_text(env, text, "text", false, &typed)) return NULL;
  /* The first text is already borrowed at this point, so a failure of the second has to release it
     before returning. */
  if (!jni_borrow_text(env, msg_id, "msgId", false, &id)) {
    jni_release_text(&typed);
    return NULL;
  }
  status = link_sync_session_send_with_id(JNI_POINTER(link_sync_session, handle), typed.bytes,
                                          typed.length, id.bytes, id.length, &step, &message);
  jni_release_text(&typed);
  jni_release_text(&id);
  return finish(env, handle, status, message, &step, texts);
}

/* The view is lent, not copied: no call here frees it, and the handle is good only as long as the
   session lives. It can be passed to the natives that take a view handle. */
static jlong session_view(JNIEnv* env, jclass native, jlong handle) {
  const link_view* view = NULL;
  (void)native;
  if (!jni_check(env, link_sync_session_view(JNI_POINTER(const link_sync_session, handle), &view),
                 NULL))
    return 0;
  return JNI_HANDLE(view);
}

/* Returns one flat array. With 3 sends and, say, 2 texts for each, elements 0 to 5 hold the texts
   and element 6 the byte array of flags, 7 in all. The bound on the count leaves room for that
   extra element, so the total still fits a Java int. */
static jobjectArray session_pending(JNIEnv* env, jclass native, jlong handle) {
  link_pending_list* pending = NULL;
  char* message = NULL;
  jobjectArray arrays = NULL;
  jbyteArray earlier = NULL;
  size_t i;
  link_status status;
  (void)native;
  /* The call first: the arguments of jni_check may be read in any order. */
  status =
      link_sync_session_pending(JNI_POINTER(const link_sync_session, handle), &pending, &message);
  if (!jni_check(env, status, message)) return NULL;
  /* The texts of each send (JNI_PENDING_SEND_*), then a byte per send: 1 for one from an
   * earlier run. */
  if (pending->count <= ((size_t)INT32_MAX - 1) / JNI_PENDING_SEND_TEXTS)
    arrays = jni_new_byte_arrays(env, JNI_PENDING_SEND_TEXTS * pending->count + 1);
  else
    jni_throw_status(env, LINK_INTERNAL_ERROR, "more pending sends than a Java array holds", NULL);
  /* With no pending sends this is an empty array, not null, and the result holds it as its only
     element. From here on, a null earlier means failure. */
  if (arrays != NULL) earlier = (*env)->NewByteArray(env, (jsize)pending->count);
  for (i = 0; earlier != NULL && i < pending->count; ++i) {
    const link_pending_send* send = &pending->items[i];
    const jbyte flag = send->from_earlier_run ? 1 : 0;
    /* The cast cannot overflow, since the count was bounded before the arrays were made. */
    const jsize at = (jsize)(JNI_PENDING_SEND_TEXTS * i);
    if (!jni_set_bytes(env, arrays, at + JNI_PENDING_SEND_MSG_ID, send->msg_id,
                       send->msg_id_length) ||
        !jni_set_bytes(env, arrays, at + JNI_PENDING_SEND_TEXT, send->text, send->text_length)) {
      (*env)->DeleteLocalRef(env, earlier);
      earlier = NULL;
      break;
    }
    (*env)->SetByteArrayRegion(env, earlier, (jsize)i, 1, &flag);
  }
  link_free(pending);
  /* Every failure meets here: no outer array, no flag array, or a text that could not be stored.
     Past this test the loop has run to its end, so i equals pending->count and gives the place
     just after the last text, even though the list itself is already freed. */
  if (earlier == NULL) {
    if (arrays != NULL) (*env)->DeleteLocalRef(env, arrays);
    return NULL;
  }
  (*env)->SetObjectArrayElement(env, arrays, (jsize)(JNI_PENDING_SEND_TEXTS * i), earlier);
  (*env)->DeleteLocalRef(env, earlier);
  return arrays;
}

bool jni_register_session(JNIEnv* env, jclass native) {
  /* The byte array and string forms have names of their own in Java, so each pairs with one C
     function. Several functions share the signature "(J[B[[B)[J": swapping two of them would still
     register without an error, so name and function must be matched by eye. */
  const JNINativeMethod methods[] = {
      JNI_METHOD("sessionOpen", "([B)J", session_open),
      JNI_METHOD("sessionNew", "()J", session_new),
      JNI_METHOD("sessionSummary", "([B[J)[[B", session_summary),
      JNI_METHOD("sessionFree", "(J)V", session_free),
      JNI_METHOD("sessionStart", "(J[[B)[J", session_start),
      JNI_METHOD("sessionOnReconnect", "(J[[B)[J", session_on_reconnect),
      JNI_METHOD("sessionFlush", "(J[[B)[J", session_flush),
      JNI_METHOD("sessionOnDelta", "(J[B[[B)[J", session_on_delta),
      JNI_METHOD("sessionOnSnapshot", "(J[B[[B)[J", session_on_snapshot),
      JNI_METHOD("sessionSend", "(J[B[[B)[J", session_send),
      JNI_METHOD("sessionOnDeltaString", "(JLjava/lang/String;[[B)[J", session_on_delta_string),
      JNI_METHOD("sessionOnSnapshotString", "(JLjava/lang/String;[[B)[J",
                 session_on_snapshot_string),
      JNI_METHOD("sessionSendString", "(JLjava/lang/String;[[B)[J", session_send_string),
      JNI_METHOD("sessionDismiss", "(J[B[[B)[J", session_dismiss),
      JNI_METHOD("sessionSendWithId", "(J[B[B[[B)[J", session_send_with_id),
      JNI_METHOD("sessionSendFailed", "(J[B[[B)[J", session_send_failed),
      JNI_METHOD("sessionView", "(J)J", session_view),
      JNI_METHOD("sessionPending", "(J)[[B", session_pending),
  };
  return JNI_REGISTER(env, native, methods);
}
