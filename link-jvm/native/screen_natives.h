/* screen_natives.h: a session step's numbers with its screen's beside them. */
#ifndef LINK_JVM_SCREEN_NATIVES_H
#define LINK_JVM_SCREEN_NATIVES_H

#include <jni.h>
#include <stddef.h>

#include "jni_layout.h"
#include "link_client/link_client.h"

/* A new long array for the step the session just filled: the `head_count` numbers at `head`,
 * the screen's head (jni_layout.h's JNI_SCREEN_HEAD_*, with a new handle to the session's
 * screen, which Java frees), then each row change (JNI_CHANGE_*), each screen change
 * (JNI_SCREEN_CHANGE_*), the batch's removed, inserted and reloaded positions and its moves
 * (JNI_MOVE_*). NULL, with an exception pending and no handle made, when memory runs out or a
 * number does not fit a Java int (the session's call was made all the same: the message of the
 * LINK_OUT_OF_MEMORY for the screen says so). */
jlongArray jni_new_step_numbers(JNIEnv* env, const link_sync_session* session, const jlong* head,
                                size_t head_count, const link_change* changes, size_t change_count);

#endif /* LINK_JVM_SCREEN_NATIVES_H */
