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

  /** Row_key: a row's key. */
  static final int ROW_KEY_KIND = 0;
  static final int ROW_KEY_VALUE = 1;
  static final int ROW_KEY_NUMBERS = 2;

  /** Step: a session call's step: its numbers, then each change's; its texts, null when absent. */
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
