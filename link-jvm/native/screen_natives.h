/* screen_natives.h: a session step's numbers with its screen's beside them. */
#ifndef LINK_JVM_SCREEN_NATIVES_H
#define LINK_JVM_SCREEN_NATIVES_H

#include <jni.h>
#include <stddef.h>

#include "link_client/link_client.h"

/* The numbers after a step's own `head_count` that give its screen (Step.SCREEN_* in Java):
 * the screen's handle, its item count, the counts of the row changes, of the screen changes,
 * and of the batch's removed, inserted, reloaded and moved positions. */
enum { jni_screen_head_count = 8 };

/* A new long array for the step the session just filled: the `head_count` numbers at `head`,
 * the screen's head (above, with a new handle to the session's screen, which Java frees),
 * then kind, index and count of each row change, kind, index, count and to of each screen
 * change, the batch's removed, inserted and reloaded positions and its moves as from, to
 * pairs. NULL, with an exception pending and no handle made, when memory runs out or a number
 * does not fit a Java int (the session's call was made all the same: the message of the
 * LINK_OUT_OF_MEMORY for the screen says so). */
jlongArray jni_new_step_numbers(JNIEnv* env, const link_sync_session* session, const jlong* head,
                                size_t head_count, const link_change* changes, size_t change_count);

#endif /* LINK_JVM_SCREEN_NATIVES_H */
