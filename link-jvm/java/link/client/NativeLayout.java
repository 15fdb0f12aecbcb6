package link.client;

// Generated from native/layout.json by tools/surface/generate: do not edit.

/**
 * The slots of the arrays the native methods fill, as native/jni_layout.h has them:
 * for each result, its numbers (a long[]), their count, its texts (a byte[][]) and
 * their count.
 */
final class NativeLayout {
  private NativeLayout() {}

  /** Apply: an apply's result: its outcome, then each change's numbers. */
  static final int APPLY_OUTCOME = 0;
  static final int APPLY_NUMBERS = 1;

  /** Change: one change of a change list, after the result's own numbers. */
  static final int CHANGE_KIND = 0;
  static final int CHANGE_INDEX = 1;
  static final int CHANGE_COUNT = 2;
  static final int CHANGE_NUMBERS = 3;

  /** Move: one move of a screen batch. */
  static final int MOVE_FROM = 0;
  static final int MOVE_TO = 1;
  static final int MOVE_NUMBERS = 2;

  /**
   * Pending_send: one pending send of a session's list, its texts in turn; after the last send's,
   * one array of a byte per send, 1 for a send from an earlier run.
   */
  static final int PENDING_SEND_MSG_ID = 0;
  static final int PENDING_SEND_TEXT = 1;
  static final int PENDING_SEND_TEXTS = 2;

  /** Row_key: a row's key. */
  static final int ROW_KEY_KIND = 0;
  static final int ROW_KEY_VALUE = 1;
  static final int ROW_KEY_NUMBERS = 2;

  /** Screen_change: one change of the screen's sequential form. */
  static final int SCREEN_CHANGE_KIND = 0;
  static final int SCREEN_CHANGE_INDEX = 1;
  static final int SCREEN_CHANGE_COUNT = 2;
  static final int SCREEN_CHANGE_TO = 3;
  static final int SCREEN_CHANGE_NUMBERS = 4;

  /**
   * Screen_head: a session call's screen, after the step's own numbers: a new handle to the
   * session's screen (Java frees it), its item count, and the counts of the row changes, of the
   * screen changes and of the batch's removed, inserted, reloaded and moved positions; then come
   * the row changes, the screen changes, the batch's positions and its moves.
   */
  static final int SCREEN_HEAD_HANDLE = 0;
  static final int SCREEN_HEAD_SIZE = 1;
  static final int SCREEN_HEAD_CHANGE_COUNT = 2;
  static final int SCREEN_HEAD_SCREEN_CHANGE_COUNT = 3;
  static final int SCREEN_HEAD_REMOVED_COUNT = 4;
  static final int SCREEN_HEAD_INSERTED_COUNT = 5;
  static final int SCREEN_HEAD_RELOADED_COUNT = 6;
  static final int SCREEN_HEAD_MOVED_COUNT = 7;
  static final int SCREEN_HEAD_NUMBERS = 8;

  /** Screen_item: one item of a range of a screen's items. */
  static final int SCREEN_ITEM_ID = 0;
  static final int SCREEN_ITEM_KIND = 1;
  static final int SCREEN_ITEM_FROM_EARLIER_RUN = 2;
  static final int SCREEN_ITEM_NUMBERS = 3;
  static final int SCREEN_ITEM_TEXT = 0;
  static final int SCREEN_ITEM_MSG_ID = 1;
  static final int SCREEN_ITEM_TEXTS = 2;

  /**
   * Step: a session call's step: its numbers, then its screen's (screen_head); its texts, null when
   * absent.
   */
  static final int STEP_PENDING_CHANGED = 0;
  static final int STEP_RESYNC = 1;
  static final int STEP_HAS_CURSOR = 2;
  static final int STEP_CURSOR = 3;
  static final int STEP_SAVE_ERROR = 4;
  static final int STEP_ERROR_STATUS = 5;
  static final int STEP_NUMBERS = 6;
  static final int STEP_ERROR = 0;
  static final int STEP_SAVE_ERROR_MESSAGE = 1;
  static final int STEP_MSG_ID = 2;
  static final int STEP_TEXTS = 3;

  /** Summary: a session file's summary; the texts null when absent. */
  static final int SUMMARY_ROWS = 0;
  static final int SUMMARY_VERSION = 1;
  static final int SUMMARY_PENDING = 2;
  static final int SUMMARY_LAST_IS_PENDING = 3;
  static final int SUMMARY_NUMBERS = 4;
  static final int SUMMARY_LAST_ROW = 0;
  static final int SUMMARY_LAST_ITEM = 1;
  static final int SUMMARY_TEXTS = 2;
}
