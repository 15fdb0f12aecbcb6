package link.client;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;
import java.util.Optional;

/**
 * The sync policy, done once: keeps a view in step with the gateway and says after every call
 * what the app does next (the C interface's {@code link_sync_session}). The app owns the
 * connection: it hands each document the gateway sends to the session, then does what the
 * returned {@link Step} says. A session opened on a file saves after every call that changed
 * something, and resumes from the file in the next run.
 *
 * <pre>{@code
 * try (LinkSession session = LinkSession.open(Path.of("chat.db"))) {
 *   Step step = session.start();                    // a RESET to the rows held, and a resync
 *   ... on each frame: step = session.onDelta(text); if (step.resync()) askForSnapshot(...);
 *   Sent sent = session.send("hello");              // send "hello" with sent.msgId()
 * }
 * }</pre>
 *
 * <p>A document the gateway sent that does not read is no failure of the call: the step says
 * so in {@link Step#error()} and asks for a snapshot. The calls throw {@link LinkException}
 * only for the app's own arguments (a text that is not UTF-8) and for running out of memory,
 * and then nothing changed; but for memory running out for the step's screen once the call was
 * made, which its message says: then take {@link #screen()} and reset the list to it. See the
 * package documentation for threads and closing.
 */
public final class LinkSession implements AutoCloseable {
  private final NativePointer pointer;
  private final LinkView view;

  private LinkSession(long session) {
    this.pointer = new NativePointer(this, session, Native::sessionFree, "the session");
    this.view = new LinkView(this, pointer.lock, Native.sessionView(session));
  }

  /** A session kept in memory only. */
  public LinkSession() {
    this(Native.sessionNew());
  }

  /**
   * Opens the session kept in the SQLite file at {@code path}, created when there is none. A
   * refused file: LinkException with the store's status and message (see {@link
   * LinkStore#open(Path)}).
   */
  public static LinkSession open(Path path) {
    return new LinkSession(Native.sessionOpen(FilePaths.encode(path)));
  }

  /** {@link #open(Path)} with the path as text (a NUL in it: IllegalArgumentException). */
  public static LinkSession open(String path) {
    return new LinkSession(Native.sessionOpen(FilePaths.encode(path)));
  }

  /**
   * What the session file at {@code path} (a NUL in it: IllegalArgumentException) holds for a
   * list of conversations, read without loading its rows. A refused file: LinkException as
   * {@link #open(String)} throws; a file another
   * session holds: STORE_IN_USE (ask that session instead); no file: an empty session's summary,
   * and no file made.
   */
  public static Summary summary(String path) {
    long[] numbers = new long[NativeLayout.SUMMARY_NUMBERS];
    byte[][] texts = Native.sessionSummary(FilePaths.encode(path), numbers);
    return new Summary(numbers[NativeLayout.SUMMARY_ROWS],
        Optional.ofNullable(texts[NativeLayout.SUMMARY_LAST_ROW]).map(Utf8::decode),
        numbers[NativeLayout.SUMMARY_VERSION], numbers[NativeLayout.SUMMARY_PENDING],
        Optional.ofNullable(texts[NativeLayout.SUMMARY_LAST_ITEM]).map(Utf8::decode),
        numbers[NativeLayout.SUMMARY_LAST_IS_PENDING] != 0);
  }

  /** Frees the session and its lent view (and lets go of its file), after any call in progress. */
  @Override
  public void close() {
    pointer.close();
  }

  /** For the lent view's calls, with the lock held: IllegalStateException once closed. */
  void checkOpen() {
    pointer.get();
  }

  /**
   * The first call: the step resets the list on screen to the rows held and asks for a snapshot.
   */
  public Step start() {
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionStart(pointer.get(), texts), texts);
    }
  }

  /** A delta document from the gateway. */
  public Step onDelta(String text) {
    Objects.requireNonNull(text, "text");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionOnDeltaString(pointer.get(), text, texts), texts);
    }
  }

  /** {@link #onDelta(String)} with the document's bytes as they came. */
  public Step onDelta(byte[] text) {
    Objects.requireNonNull(text, "text");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionOnDelta(pointer.get(), text, texts), texts);
    }
  }

  /** A snapshot document from the gateway (the answer to a resync). */
  public Step onSnapshot(String text) {
    Objects.requireNonNull(text, "text");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionOnSnapshotString(pointer.get(), text, texts), texts);
    }
  }

  /** {@link #onSnapshot(String)} with the document's bytes as they came. */
  public Step onSnapshot(byte[] text) {
    Objects.requireNonNull(text, "text");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionOnSnapshot(pointer.get(), text, texts), texts);
    }
  }

  /**
   * Writes the open turn's latest text, kept in memory while a reply streams in, so that a kill
   * loses nothing; for when the app goes to the background. Nothing to write: an empty step.
   */
  public Step flush() {
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionFlush(pointer.get(), texts), texts);
    }
  }

  /** The connection came back: the step asks for a snapshot. */
  public Step onReconnect() {
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionOnReconnect(pointer.get(), texts), texts);
    }
  }

  /**
   * The user sent {@code text}: noted (and saved, for a session on a file) under a new msg-id,
   * unique across runs and devices, before this returns. Send the text with {@link
   * Sent#msgId()}.
   */
  public Sent send(String text) {
    Objects.requireNonNull(text, "text");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      long[] numbers = Native.sessionSendString(pointer.get(), text, texts);
      Step step = Step.fromNative(numbers, texts);
      return new Sent(Utf8.decode(texts[NativeLayout.STEP_MSG_ID]), step);
    }
  }

  /** {@link #send(String)} with the msg-id the app's transport made. */
  public Sent send(String text, String msgId) {
    byte[] bytes = Utf8.encode(text, "text");
    byte[] id = Utf8.encode(msgId, "msgId");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      long[] numbers = Native.sessionSendWithId(pointer.get(), bytes, id, texts);
      Step step = Step.fromNative(numbers, texts);
      return new Sent(Utf8.decode(texts[NativeLayout.STEP_MSG_ID]), step);
    }
  }

  /** The transport gave up on a send: its msg-id is forgotten. */
  public Step sendFailed(String msgId) {
    byte[] id = Utf8.encode(msgId, "msgId");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionSendFailed(pointer.get(), id, texts), texts);
    }
  }

  /**
   * Takes a failed send's item off the screen ({@link ScreenItem.Kind#FAILED}); any other
   * msg-id changes nothing.
   */
  public Step dismiss(String msgId) {
    byte[] id = Utf8.encode(msgId, "msgId");
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    synchronized (pointer.lock) {
      return Step.fromNative(Native.sessionDismiss(pointer.get(), id, texts), texts);
    }
  }

  /**
   * The list on screen after the last call (the same as the last step's {@link Step#screen()}):
   * an immutable list, to read on any thread while the session goes on.
   */
  public Screen screen() {
    synchronized (pointer.lock) {
      return Screen.take(Native.sessionScreen(pointer.get()));
    }
  }

  /**
   * The session's view, read-only (rows, cursor, echoes): the same object each time, valid
   * while the session is open, sharing its lock. Calls that would change it throw
   * LinkException VIEW_LENT.
   */
  public LinkView view() {
    return view;
  }

  /** The sends whose echo has not arrived, in the order sent. */
  public List<PendingSend> pending() {
    byte[][] listed;
    synchronized (pointer.lock) {
      listed = Native.sessionPending(pointer.get());
    }
    byte[] earlier = listed[listed.length - 1];
    List<PendingSend> pending = new ArrayList<>(earlier.length);
    for (int i = 0; i < earlier.length; ++i) {
      int at = NativeLayout.PENDING_SEND_TEXTS * i;
      pending.add(new PendingSend(Utf8.decode(listed[at + NativeLayout.PENDING_SEND_MSG_ID]),
          Utf8.decode(listed[at + NativeLayout.PENDING_SEND_TEXT]), earlier[i] != 0));
    }
    return Collections.unmodifiableList(pending);
  }
}
