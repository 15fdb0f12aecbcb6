/* This client's own sends: noting and forgetting msg-ids, listing them, and recognising
 * echoes in transcript entries given as JSON text. */
#include <stdbool.h>
#include <stddef.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"

/* Each call here borrows the bytes of a Java array, makes the library call, releases the bytes and
   only then looks at the status, so no way out leaves an array borrowed. Calls with the same shape
   share a helper that takes the library function as a pointer: string_list for those that answer
   with a list, ask for those that answer yes or no. What the library hands out is copied into new
   Java arrays and then freed with link_free. Looking up the msg-id of an entry needs no view, so
   it takes no handle. */
typedef link_status (*list_function)(const link_view*, link_string_list**, char**);

/* A list of texts handed out by the library, as byte arrays; the list is freed here. */
static jobjectArray string_list(JNIEnv* env, jlong handle, list_function list) {
  link_string_list* listed = NULL;
  char* message = NULL;
  jobjectArray arrays;
  size_t i;
  /* The call first: the arguments of jni_check may be read in any order. */
  const link_status status = list(JNI_POINTER(const link_view, handle), &listed, &message);
  if (!jni_check(env, status, message)) return NULL;
  arrays = jni_new_byte_arrays(env, listed->count);
  /* A null arrays ends the loop: when the outer array could not be made, no element is tried, and
     when an element fails, the null set below stops the next pass. Both cases still reach
     link_free, so the list is freed exactly once after a successful call. */
  for (i = 0; arrays != NULL && i < listed->count; ++i) {
    if (!jni_set_bytes(env, arrays, (jsize)i, listed->items[i], listed->lengths[i])) {
      (*env)->DeleteLocalRef(env, arrays);
      arrays = NULL;
    }
  }
  link_free(listed);
  return arrays;
}

/* A call taking a msg-id or an entry and answering yes or no. */
typedef link_status (*question_function)(const link_view*, const char*, size_t, bool*, char**);

/* JNI_FALSE also stands for a refusal here. Java tells it from a real "no" by the pending
   exception, which is thrown as soon as the native method returns. */
static jboolean ask(JNIEnv* env, jlong handle, jbyteArray text, const char* name,
                    question_function question) {
  jni_text argument;
  bool answer = false;
  char* message = NULL;
  link_status status;
  if (!jni_borrow_text(env, text, name, false, &argument)) return JNI_FALSE;
  status = question(JNI_POINTER(const link_view, handle), argument.bytes, argument.length, &answer,
                    &message);
  /* Released before the status is checked, so one release serves success and failure alike. */
  jni_release_text(&argument);
  if (!jni_check(env, status, message)) return JNI_FALSE;
  return answer ? JNI_TRUE : JNI_FALSE;
}

static void view_note_own_send(JNIEnv* env, jclass native, jlong handle, jbyteArray msg_id) {
  jni_text id;
  char* message = NULL;
  link_status status;
  (void)native;
  if (!jni_borrow_text(env, msg_id, "msgId", false, &id)) return;
  status = link_view_note_own_send(JNI_POINTER(link_view, handle), id.bytes, id.length, &message);
  jni_release_text(&id);
  (void)jni_check(env, status, message);
}

/* The result says whether the msg-id had been noted. Forgetting one that was not is therefore an
   answer of false with no exception, as long as the library reports success. */
static jboolean view_forget_own_send(JNIEnv* env, jclass native, jlong handle, jbyteArray msg_id) {
  jni_text id;
  bool was_noted = false;
  char* message = NULL;
  link_status status;
  (void)native;
  if (!jni_borrow_text(env, msg_id, "msgId", false, &id)) return JNI_FALSE;
  status = link_view_forget_own_send(JNI_POINTER(link_view, handle), id.bytes, id.length,
                                     &was_noted, &message);
  jni_release_text(&id);
  if (!jni_check(env, status, message)) return JNI_FALSE;
  return was_noted ? JNI_TRUE : JNI_FALSE;
}

static jboolean view_is_noted(JNIEnv* env, jclass native, jlong handle, jbyteArray msg_id) {
  (void)native;
  return ask(env, handle, msg_id, "msgId", link_view_is_noted);
}

static jboolean view_is_own_echo(JNIEnv* env, jclass native, jlong handle, jbyteArray entry) {
  (void)native;
  return ask(env, handle, entry, "entry", link_view_is_own_echo);
}

static jobjectArray view_pending_sends(JNIEnv* env, jclass native, jlong handle) {
  (void)native;
  return string_list(env, handle, link_view_pending_sends);
}

static jobjectArray view_own_sends(JNIEnv* env, jclass native, jlong handle) {
  (void)native;
  return string_list(env, handle, link_view_own_sends);
}

static jbyteArray own_echo_msg_id(JNIEnv* env, jclass native, jbyteArray entry) {
  jni_text text;
  char* msg_id = NULL;
  size_t length = 0;
  char* message = NULL;
  link_status status;
  jbyteArray found;
  (void)native;
  if (!jni_borrow_text(env, entry, "entry", false, &text)) return NULL;
  status = link_own_echo_msg_id(text.bytes, text.length, &msg_id, &length, &message);
  jni_release_text(&text);
  if (!jni_check(env, status, message)) return NULL;
  /* Success without a msg-id: null is returned with no exception pending, whereas the null returns
     above leave one. */
  if (msg_id == NULL) return NULL;
  /* A msg-id may hold a NUL: its length counts every byte. */
  found = jni_new_bytes(env, msg_id, length);
  /* The copy is finished or has failed by now. The library's buffer is freed either way, and a
     failed copy is passed on as null. */
  link_free(msg_id);
  return found;
}

bool jni_register_sends(JNIEnv* env, jclass native) {
  /* JNI_METHOD casts each function to void*, so the compiler cannot compare it with its signature
     string. After env and the class, the C parameters must match the string by hand: "(J[B)Z" is a
     jlong and a jbyteArray in, a jboolean out. */
  const JNINativeMethod methods[] = {
      JNI_METHOD("viewNoteOwnSend", "(J[B)V", view_note_own_send),
      JNI_METHOD("viewForgetOwnSend", "(J[B)Z", view_forget_own_send),
      JNI_METHOD("viewIsNoted", "(J[B)Z", view_is_noted),
      JNI_METHOD("viewIsOwnEcho", "(J[B)Z", view_is_own_echo),
      JNI_METHOD("viewPendingSends", "(J)[[B", view_pending_sends),
      JNI_METHOD("viewOwnSends", "(J)[[B", view_own_sends),
      JNI_METHOD("ownEchoMsgId", "([B)[B", own_echo_msg_id),
  };
  return JNI_REGISTER(env, native, methods);
}
