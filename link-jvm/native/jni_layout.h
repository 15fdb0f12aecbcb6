/* jni_layout.h: the slots of the arrays the native methods fill, as link.client's
 * NativeLayout has them: for each result, its numbers (a long[]), their count, its texts
 * (a byte[][]) and their count. Generated from native/layout.json by
 * tools/surface/generate: do not edit. */
#ifndef LINK_JVM_JNI_LAYOUT_H
#define LINK_JVM_JNI_LAYOUT_H

/* apply: an apply's result: its outcome, then each change's numbers. */
#define JNI_APPLY_OUTCOME 0
#define JNI_APPLY_NUMBERS 1

/* change: one change of a change list, after the result's own numbers. */
#define JNI_CHANGE_KIND 0
#define JNI_CHANGE_INDEX 1
#define JNI_CHANGE_COUNT 2
#define JNI_CHANGE_NUMBERS 3

/* move: one move of a screen batch. */
#define JNI_MOVE_FROM 0
#define JNI_MOVE_TO 1
#define JNI_MOVE_NUMBERS 2

/* pending_send: one pending send of a session's list, its texts in turn; after the last send's,
 * one array of a byte per send, 1 for a send from an earlier run. */
#define JNI_PENDING_SEND_MSG_ID 0
#define JNI_PENDING_SEND_TEXT 1
#define JNI_PENDING_SEND_TEXTS 2

/* row_key: a row's key. */
#define JNI_ROW_KEY_KIND 0
#define JNI_ROW_KEY_VALUE 1
#define JNI_ROW_KEY_NUMBERS 2

/* screen_change: one change of the screen's sequential form. */
#define JNI_SCREEN_CHANGE_KIND 0
#define JNI_SCREEN_CHANGE_INDEX 1
#define JNI_SCREEN_CHANGE_COUNT 2
#define JNI_SCREEN_CHANGE_TO 3
#define JNI_SCREEN_CHANGE_NUMBERS 4

/* screen_head: a session call's screen, after the step's own numbers: a new handle to the
 * session's screen (Java frees it), its item count, and the counts of the row changes, of the
 * screen changes and of the batch's removed, inserted, reloaded and moved positions; then come
 * the row changes, the screen changes, the batch's positions and its moves. */
#define JNI_SCREEN_HEAD_HANDLE 0
#define JNI_SCREEN_HEAD_SIZE 1
#define JNI_SCREEN_HEAD_CHANGE_COUNT 2
#define JNI_SCREEN_HEAD_SCREEN_CHANGE_COUNT 3
#define JNI_SCREEN_HEAD_REMOVED_COUNT 4
#define JNI_SCREEN_HEAD_INSERTED_COUNT 5
#define JNI_SCREEN_HEAD_RELOADED_COUNT 6
#define JNI_SCREEN_HEAD_MOVED_COUNT 7
#define JNI_SCREEN_HEAD_NUMBERS 8

/* screen_item: one item of a range of a screen's items. */
#define JNI_SCREEN_ITEM_ID 0
#define JNI_SCREEN_ITEM_KIND 1
#define JNI_SCREEN_ITEM_FROM_EARLIER_RUN 2
#define JNI_SCREEN_ITEM_NUMBERS 3
#define JNI_SCREEN_ITEM_TEXT 0
#define JNI_SCREEN_ITEM_MSG_ID 1
#define JNI_SCREEN_ITEM_TEXTS 2

/* step: a session call's step: its numbers, then its screen's (screen_head); its texts, null
 * when absent. */
#define JNI_STEP_PENDING_CHANGED 0
#define JNI_STEP_RESYNC 1
#define JNI_STEP_HAS_CURSOR 2
#define JNI_STEP_CURSOR 3
#define JNI_STEP_SAVE_ERROR 4
#define JNI_STEP_ERROR_STATUS 5
#define JNI_STEP_NUMBERS 6
#define JNI_STEP_ERROR 0
#define JNI_STEP_SAVE_ERROR_MESSAGE 1
#define JNI_STEP_MSG_ID 2
#define JNI_STEP_TEXTS 3

/* summary: a session file's summary; the texts null when absent. */
#define JNI_SUMMARY_ROWS 0
#define JNI_SUMMARY_VERSION 1
#define JNI_SUMMARY_PENDING 2
#define JNI_SUMMARY_LAST_IS_PENDING 3
#define JNI_SUMMARY_NUMBERS 4
#define JNI_SUMMARY_LAST_ROW 0
#define JNI_SUMMARY_LAST_ITEM 1
#define JNI_SUMMARY_TEXTS 2

#endif /* LINK_JVM_JNI_LAYOUT_H */
