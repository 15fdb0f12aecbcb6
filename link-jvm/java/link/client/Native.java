package link.client;

/**
 * The native library's functions (liblink_client_jni.so, registered by its JNI_OnLoad). Each
 * is one C function of link_client.h with its results copied into Java arrays; a refusal
 * throws LinkException. Pointers are passed as longs, and used only by the classes of this
 * package, with the owner's lock held (see NativePointer). Unsigned 64-bit numbers travel as
 * the bits of a long. A text argument is the UTF-8 bytes of a byte array or, for the long
 * texts of documents and sends, a String, which the native side reads as UTF-16 and encodes
 * itself as Utf8.encode does (an unpaired surrogate as bytes the library refuses).
 */
final class Native {
  /** The system property naming the native library's file, instead of the library path. */
  static final String LIBRARY_PROPERTY = "link.client.library";

  static {
    String path = System.getProperty(LIBRARY_PROPERTY);
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      System.loadLibrary("link_client_jni");
    }
  }

  private Native() {}

  static native byte[] version();

  static native int versionNumber();

  // ---- The view. An apply returns {outcome, then kind, index, count for each change}.

  static native long viewNew();

  static native void viewFree(long view);

  static native long[] viewApplyDelta(long view, byte[] text);

  static native long[] viewApplyDeltaString(long view, String text);

  static native long[] viewApplySnapshot(long view, byte[] text);

  static native long[] viewApplySnapshotString(long view, String text);

  static native long[] viewReplaceWithSnapshot(long view, byte[] text);

  static native long[] viewReplaceWithSnapshotString(long view, String text);

  static native int viewRowCount(long view);

  static native byte[] viewRowText(long view, int index);

  /** {kind, value}. */
  static native long[] viewRowKey(long view, int index);

  static native long[] viewRowSeqs(long view, int index);

  static native boolean viewRowIsOwnEcho(long view, int index);

  /** {} when no row carries a sequence number, else {cursor}. */
  static native long[] viewCursor(long view);

  static native long viewVersion(long view);

  static native long[] viewSeqs(long view);

  static native void viewNoteOwnSend(long view, byte[] msgId);

  static native boolean viewForgetOwnSend(long view, byte[] msgId);

  static native byte[][] viewPendingSends(long view);

  static native byte[][] viewOwnSends(long view);

  static native boolean viewIsNoted(long view, byte[] msgId);

  static native boolean viewIsOwnEcho(long view, byte[] entry);

  /** null when the entry is no echo. */
  static native byte[] ownEchoMsgId(byte[] entry);

  /** null for a consistent view. */
  static native byte[] viewInconsistency(long view);

  // ---- The store. Paths are UTF-8 without a NUL.

  static native long storeOpen(byte[] path);

  static native void storeClose(long store);

  static native long storeLoad(long store);

  static native void storeSave(long store, long view);

  static native void storeSetValue(long store, byte[] key, byte[] value);

  /** null when there is none. */
  static native byte[] storeValue(long store, byte[] key);

  // ---- The session. A call returns its step's numbers and fills texts (NativeLayout.STEP_TEXTS
  // long): see Step.fromNative.

  static native long sessionOpen(byte[] path);

  // The last row and the last item (each null when absent); numbers gets the rows, the
  // version, the pending count and 1 when the last item is a pending send's text, in the slots
  // of NativeLayout's SUMMARY_ constants.
  static native byte[][] sessionSummary(byte[] path, long[] numbers);

  static native long sessionNew();

  static native void sessionFree(long session);

  static native long[] sessionStart(long session, byte[][] texts);

  static native long[] sessionOnDelta(long session, byte[] text, byte[][] texts);

  static native long[] sessionOnDeltaString(long session, String text, byte[][] texts);

  static native long[] sessionOnSnapshot(long session, byte[] text, byte[][] texts);

  static native long[] sessionOnSnapshotString(long session, String text, byte[][] texts);

  static native long[] sessionOnReconnect(long session, byte[][] texts);

  static native long[] sessionFlush(long session, byte[][] texts);

  static native long[] sessionSend(long session, byte[] text, byte[][] texts);

  static native long[] sessionSendString(long session, String text, byte[][] texts);

  static native long[] sessionSendWithId(long session, byte[] text, byte[] msgId, byte[][] texts);

  static native long[] sessionSendFailed(long session, byte[] msgId, byte[][] texts);

  static native long[] sessionDismiss(long session, byte[] msgId, byte[][] texts);

  /** The view the session lends, valid while the session lives. */
  static native long sessionView(long session);

  /**
   * The pending sends: the texts of each in turn (NativeLayout's PENDING_SEND_ slots), then one
   * last array of a byte per send, 1 when it is from an earlier run.
   */
  static native byte[][] sessionPending(long session);

  // ---- The list on screen. A screen handle never changes: its calls need no session.

  /** A new handle to the session's screen, freed with screenFree. */
  static native long sessionScreen(long session);

  static native void screenFree(long screen);

  static native int screenCount(long screen);

  /**
   * Items {@code start} .. {@code start + count - 1}: id, kind and 1 when from an earlier run
   * into numbers (three each), text and msg-id into texts (two each; the msg-id null when
   * there is none).
   */
  static native void screenItems(long screen, int start, int count, long[] numbers, byte[][] texts);
}
